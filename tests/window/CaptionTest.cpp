// The note at the end of the window's caption, for the versions a release can carry: the
// caption of version 1.0.0 is the one the tool has always shown.
#include "Caption.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

namespace {

using rows::PrintTo;

struct NoteCase {
    const char* name;
    QString version;
    QString note;
};

class CaptionNote : public testing::TestWithParam<NoteCase> {};

TEST_P(CaptionNote, NamesTheVersionBetweenFullWidthParentheses)
{
    EXPECT_EQ(captionNote(GetParam().version), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Caption, CaptionNote,
                         testing::Values(NoteCase{"first_release", QStringLiteral("1.0.0"),
                                                  QStringLiteral("（logshrink 1.0 版）")},
                                         NoteCase{"minor_release", QStringLiteral("1.2.0"),
                                                  QStringLiteral("（logshrink 1.2 版）")},
                                         NoteCase{"patch_release", QStringLiteral("1.2.3"),
                                                  QStringLiteral("（logshrink 1.2.3 版）")},
                                         NoteCase{"major_and_minor_only", QStringLiteral("2.0"),
                                                  QStringLiteral("（logshrink 2.0 版）")}),
                         rows::name);

} // namespace
