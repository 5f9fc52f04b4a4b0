// The language the window speaks: the rule that picks it from the desktop's UI languages, and
// Qt's own texts (the boxes' buttons, the input dialog's) in the Chinese that the window's texts
// are written in. The test main keeps the window Chinese, as these tests expect.
#include "widgets/Language.h"

#include "gui/Boxes.h"
#include "link/WindowOperator.h"
#include "rows/RowName.h"
#include "widgets/MessageBox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibraryInfo>

namespace {

using rows::PrintTo;

struct ChoiceCase {
    const char* name;
    QStringList uiLanguages; // as QLocale::system().uiLanguages() lists them
    Language language;
};

class LanguageChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoice, FollowsTheDesktopsLanguages)
{
    EXPECT_EQ(languageFor(GetParam().uiLanguages), GetParam().language);
}

// The lists are what Qt 6.4 makes of the environment named in each row.
INSTANTIATE_TEST_SUITE_P(
    Language, LanguageChoice,
    testing::Values(
        ChoiceCase{"CLocale", {"C"}, Language::Chinese}, // LANG unset, C or C.UTF-8
        ChoiceCase{"Posix", {"POSIX"}, Language::Chinese},
        ChoiceCase{"Nothing", {}, Language::Chinese},
        ChoiceCase{"LanguageEn", {"en", "en-Latn-US", "en-US"}, Language::English},
        ChoiceCase{"LangGerman", {"de-DE", "de-Latn-DE", "de"}, Language::English},
        ChoiceCase{"LangFrenchCanada", {"fr-CA", "fr-Latn-CA"}, Language::English},
        ChoiceCase{"LangSimplifiedChinese", {"zh-CN", "zh-Hans-CN", "zh"}, Language::Chinese},
        ChoiceCase{"LangTraditionalChinese", {"zh-TW", "zh-Hant-TW"}, Language::Chinese},
        ChoiceCase{"LangHongKong", {"zh-HK", "zh-Hant-HK"}, Language::Chinese},
        // LANGUAGE=de:zh: no German here, and Chinese is the desktop's next choice.
        ChoiceCase{"GermanThenChinese",
                   {"de", "de-Latn-DE", "de-DE", "zh", "zh-Hans-CN", "zh-CN"},
                   Language::Chinese},
        ChoiceCase{"GermanThenEnglishThenChinese", {"de", "en", "zh"}, Language::English},
        ChoiceCase{"ChineseBeforeEnglish", {"zh-CN", "en-US"}, Language::Chinese},
        // LOGSHRINK_LANGUAGE as a locale name, case and encoding as people type them.
        ChoiceCase{"ForcedLocaleName", {"EN_us.UTF-8"}, Language::English},
        ChoiceCase{"ForcedChineseLocaleName", {"zh_CN.UTF-8"}, Language::Chinese},
        ChoiceCase{"ForcedWithModifier", {"zh@pinyin"}, Language::Chinese}),
    rows::name);

// Qt's buttons in the Chinese of the window's own texts, from Debian's qt6-translations-l10n
// (which scripts/setup installs and the package depends on).
TEST(QtTexts, TheBoxesButtonsReadChinese)
{
    ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                              QStringLiteral("/qtbase_zh_CN.qm")))
        << "qt6-translations-l10n is not installed";
    const auto message = gui::closeBoxesDuring(
        [] { showMessage(nullptr, QStringLiteral("x"), MessageIcon::Information); });
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message[0].buttons, QStringList{QStringLiteral("确定")});

    WindowOperator person(nullptr);
    const auto input =
        gui::closeBoxesDuring([&] { (void)person.backupFile(QStringLiteral("D:\\b.trn")); });
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].buttons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
}

} // namespace
