// Growing a log back: the VLFs each generation makes of one growth, at every boundary; the steps
// a growth is taken in; what the dialog refuses before anything is sent; and the batch.
#include "workflow/Resize.h"

#include "rows/RowName.h"
#include "workflow/Batches.h"
#include "workflow/Wording.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

// Sizes in these tests are in KB, so MB is 1024 and GB is 1024 * 1024. For example, 1 * GB + 1 is
// one KB past a gigabyte, which is exactly where the next VLF count starts.
constexpr qint64 MB = 1024; // in KB
constexpr qint64 GB = 1024 * MB;

// One expected count: the rule, the log's size before the growth, the growth itself (both in KB),
// and the number of VLFs that vlfsForGrowth must give for that one growth.
struct RuleRow {
    const char* name;
    VlfRule rule;
    qint64 sizeKb;
    qint64 growthKb;
    int vlfs;
};

class VlfRuleTest : public testing::TestWithParam<RuleRow> {};

// The rows pin each boundary from both sides. With From2014 and an 8 GB log, an eighth is 1 GB: 1
// GB - 1 KB is below it and gives 1 VLF, while exactly 1 GB does not and gives 8, so the eighth
// test is strict. With a 64001 MB log the eighth is 8000.125 MB, so an 8000 MB growth still counts
// as under it.
TEST_P(VlfRuleTest, DividesOneGrowth)
{
    const RuleRow& row = GetParam();
    EXPECT_EQ(vlfsForGrowth(row.rule, row.sizeKb, row.growthKb), row.vlfs);
}

// A small log (1 MB) keeps the eighth rule out of the way where the size rows are meant.
INSTANTIATE_TEST_SUITE_P(
    Resize, VlfRuleTest,
    testing::Values(
        // 2000 to 2012: by the growth's size alone, an eighth of the log or not.
        RuleRow{"Before2014_1MB", VlfRule::Before2014, 1 * MB, 1 * MB, 4},
        RuleRow{"Before2014_64MB", VlfRule::Before2014, 1 * MB, 64 * MB, 4},
        RuleRow{"Before2014_64MBAnd1KB", VlfRule::Before2014, 1 * MB, 64 * MB + 1, 8},
        RuleRow{"Before2014_1GB", VlfRule::Before2014, 1 * MB, 1 * GB, 8},
        RuleRow{"Before2014_1GBAnd1KB", VlfRule::Before2014, 1 * MB, 1 * GB + 1, 16},
        RuleRow{"Before2014_UnderAnEighth", VlfRule::Before2014, 80 * GB, 8000 * MB, 16},
        // 2014 to 2019: one VLF below an eighth of the log, else as before.
        RuleRow{"From2014_64MB", VlfRule::From2014, 1 * MB, 64 * MB, 4},
        RuleRow{"From2014_64MBAnd1KB", VlfRule::From2014, 1 * MB, 64 * MB + 1, 8},
        RuleRow{"From2014_1GB", VlfRule::From2014, 1 * MB, 1 * GB, 8},
        RuleRow{"From2014_1GBAnd1KB", VlfRule::From2014, 1 * MB, 1 * GB + 1, 16},
        RuleRow{"From2014_JustUnderAnEighth", VlfRule::From2014, 8 * GB, 1 * GB - 1, 1},
        RuleRow{"From2014_ExactlyAnEighth", VlfRule::From2014, 8 * GB, 1 * GB, 8},
        RuleRow{"From2014_EighthOfAGrownLog", VlfRule::From2014, 64001 * MB, 8000 * MB, 1},
        // 2022 and Managed Instance: one VLF up to 64 MB as well.
        RuleRow{"From2022_1MB", VlfRule::From2022, 1 * MB, 1 * MB, 1},
        RuleRow{"From2022_64MB", VlfRule::From2022, 1 * MB, 64 * MB, 1},
        RuleRow{"From2022_64MBAnd1KB", VlfRule::From2022, 1 * MB, 64 * MB + 1, 8},
        RuleRow{"From2022_1GB", VlfRule::From2022, 1 * MB, 1 * GB, 8},
        RuleRow{"From2022_1GBAnd1KB", VlfRule::From2022, 1 * MB, 1 * GB + 1, 16},
        RuleRow{"From2022_JustUnderAnEighth", VlfRule::From2022, 8 * GB, 1 * GB - 1, 1},
        RuleRow{"From2022_ExactlyAnEighth", VlfRule::From2022, 8 * GB, 1 * GB, 8}),
    rows::name);

// The kind decides first: Before2008 gets Before2014 whatever the version says. For Sql2012On the
// major number picks the rule: 11 gives Before2014, 12 and 15 give From2014, and 16 gives
// From2022. ManagedInstance gets From2022 although it reports 12.
TEST(Resize, RuleFollowsTheServer)
{
    EXPECT_EQ(vlfRule(ServerKind::Before2008, QStringLiteral("08.00.2039")), VlfRule::Before2014);
    EXPECT_EQ(vlfRule(ServerKind::Sql2012On, QStringLiteral("11.00.7001")), VlfRule::Before2014);
    EXPECT_EQ(vlfRule(ServerKind::Sql2012On, QStringLiteral("12.00.6024")), VlfRule::From2014);
    EXPECT_EQ(vlfRule(ServerKind::Sql2012On, QStringLiteral("15.00.4153")), VlfRule::From2014);
    EXPECT_EQ(vlfRule(ServerKind::Sql2012On, QStringLiteral("16.00.4085")), VlfRule::From2022);
    // Managed Instance reports version 12.
    EXPECT_EQ(vlfRule(ServerKind::ManagedInstance, QStringLiteral("12.00.2000")),
              VlfRule::From2022);
}

// currentKb is the file now, in KB; newMb is the target in MB; steps are the absolute sizes in MB
// to set, in order. An empty list means nothing is grown.
struct StepsRow {
    const char* name;
    qint64 currentKb;
    qint64 newMb;
    std::vector<qint64> steps;
};

class StepsTest : public testing::TestWithParam<StepsRow> {};

// Each step is at most 8000 MB above the one before. From 1024 KB (1 MB) to 20000 MB this gives
// 8001 and 16001, then 20000. From 0 it gives 8000 and 16000. From 1536 KB the start counts as 1
// MB, so the first step is 8001. A target that is not above the current size gives no steps.
TEST_P(StepsTest, StepUpByAtMost8000MB)
{
    const StepsRow& row = GetParam();
    EXPECT_EQ(growthSteps(row.currentKb, row.newMb), row.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Resize, StepsTest,
    testing::Values(StepsRow{"OneStep", 1 * MB, 512, {512}},
                    StepsRow{"Exactly8000Above", 1 * MB, 8001, {8001}},
                    StepsRow{"OneMBMore", 1 * MB, 8002, {8001, 8002}},
                    StepsRow{"ThreeSteps", 1 * MB, 20000, {8001, 16001, 20000}},
                    StepsRow{"MultipleOf8000", 0, 16000, {8000, 16000}},
                    StepsRow{"MultipleOf8000AndOne", 0, 16001, {8000, 16000, 16001}},
                    // A size that is no whole MB steps from the MB below it, never further.
                    StepsRow{"FromAPartMB", 1536, 9000, {8001, 9000}},
                    StepsRow{"NotLarger", 8 * MB, 8, {}}, StepsRow{"Smaller", 8 * MB, 4, {}}),
    rows::name);

// vlfsAfter adds, to the starting VLF count, the count for each step, taking the step's size above
// the previous one as the growth and the previous size as the log. The figures below bear this
// out: the steps 8001, 16001 and 20000 grow by 8000, 8000 and 3999 MB, each above 1 GB, so each
// adds 16.
TEST(Resize, ForecastsTheVlfsTheStepsMake)
{
    // 1 MB to 20000 MB in 8000-MB steps, then the rest (3999 MB): 16 VLFs each.
    const std::vector<qint64> steps = growthSteps(1 * MB, 20000);
    EXPECT_EQ(vlfsAfter(VlfRule::Before2014, 1 * MB, 4, steps), 4 + 16 + 16 + 16);
    EXPECT_EQ(vlfsAfter(VlfRule::From2014, 1 * MB, 4, steps), 4 + 16 + 16 + 16);
    // To 72000 MB: the last step (7999 MB on 64001 MB) is under an eighth from 2014 on.
    const std::vector<qint64> long_ = growthSteps(1 * MB, 72000);
    EXPECT_EQ(vlfsAfter(VlfRule::Before2014, 1 * MB, 4, long_), 4 + 9 * 16);
    // The nine steps to 72000 MB are eight of 8000 MB and a last one of 7999 MB on 64001 MB. That
    // last step is under 8000.125 MB, an eighth of the log, so From2014 counts it as 1 VLF where
    // Before2014 counts 16.
    EXPECT_EQ(vlfsAfter(VlfRule::From2014, 1 * MB, 4, long_), 4 + 8 * 16 + 1);
    // From2022 counts a growth of up to 64 MB as one VLF, so 64 MB on a 2 MB log with 2 VLFs gives
    // 3.
    EXPECT_EQ(vlfsAfter(VlfRule::From2022, 2 * MB, 2, {64}), 2 + 1);
    // The forecast text takes the number of steps and the total VLF count.
    EXPECT_EQ(resizeForecastText(3, 52),
              QStringLiteral("将分 3 步增长（每步至多 8000 MB），增长后共约 52 个 VLF。"));
}

// The file's growth is offered in MB only when it is given in KB as a whole multiple of 1024:
// 65536 KB gives 64 and 524288 KB gives 512. A percentage, a partial MB such as 1000 KB, zero, or
// an empty text all fall back to 64.
TEST(Resize, OffersTheFilesGrowthWhenItIsWholeMegabytes)
{
    EXPECT_EQ(offeredGrowthMb(QStringLiteral("65536 KB")), 64);
    EXPECT_EQ(offeredGrowthMb(QStringLiteral("524288 KB")), 512);
    EXPECT_EQ(offeredGrowthMb(QStringLiteral("10%")), 64);
    EXPECT_EQ(offeredGrowthMb(QStringLiteral("1000 KB")), 64);
    EXPECT_EQ(offeredGrowthMb(QStringLiteral("0 KB")), 64); // growth off
    EXPECT_EQ(offeredGrowthMb(QString()), 64);
}

// newSize and growth are the dialog's two fields exactly as typed.
struct RefusalRow {
    const char* name;
    const char* newSize;
    const char* growth;
    QString refusal; // empty: accepted
};

class RefusalTest : public testing::TestWithParam<RefusalRow> {};

// The current size passed is "1024 KB", which is 1 MB, so a new size of "1" is refused as not
// larger. A plan exists exactly when the refusal text is empty.
TEST_P(RefusalTest, NothingIsSentForWhatCannotBeRight)
{
    const RefusalRow& row = GetParam();
    const ResizeCheck check = checkResize(
        {QString::fromUtf8(row.newSize), QString::fromUtf8(row.growth)}, QStringLiteral("1024 KB"));
    EXPECT_EQ(check.refusal, row.refusal);
    EXPECT_EQ(check.plan.has_value(), row.refusal.isEmpty());
}

// The size must be digits only: a sign, a blank, or 2147483648 (one past the largest int) all get
// the same integer refusal. The growth may equal the new size but must not exceed it or be 0.
INSTANTIATE_TEST_SUITE_P(
    Resize, RefusalTest,
    testing::Values(
        RefusalRow{"Accepted", "512", "64", {}},
        RefusalRow{"GrowthAsLargeAsTheSize", "512", "512", {}},
        RefusalRow{"EmptySize", "", "64", QStringLiteral("新的大小不能为空")},
        RefusalRow{"LettersInSize", "5x", "64", QStringLiteral("新的大小必须是整数")},
        RefusalRow{"NegativeSize", "-5", "64", QStringLiteral("新的大小必须是整数")},
        RefusalRow{"BlankInSize", " 512", "64", QStringLiteral("新的大小必须是整数")},
        RefusalRow{"SizeBeyondAnInt", "2147483648", "64", QStringLiteral("新的大小必须是整数")},
        RefusalRow{"SameSize", "1", "64", QStringLiteral("新的大小必须大于现在的大小（1024 KB）")},
        RefusalRow{"Smaller", "0", "64", QStringLiteral("新的大小必须大于现在的大小（1024 KB）")},
        RefusalRow{"EmptyGrowth", "512", "", QStringLiteral("自动增长必须是整数")},
        RefusalRow{"GrowthInPercent", "512", "10%", QStringLiteral("自动增长必须是整数")},
        RefusalRow{"GrowthZero", "512", "0",
                   QStringLiteral("自动增长必须大于 0，且不大于新的大小")},
        RefusalRow{"GrowthAboveTheSize", "512", "513",
                   QStringLiteral("自动增长必须大于 0，且不大于新的大小")}),
    rows::name);

// The plan's steps are those that growthSteps gives from the current 1024 KB to 20000 MB.
TEST(Resize, PlanCarriesTheSteps)
{
    const ResizeCheck check =
        checkResize({QStringLiteral("20000"), QStringLiteral("512")}, QStringLiteral("1024 KB"));
    ASSERT_TRUE(check.plan);
    EXPECT_EQ(check.plan->stepsMb, (std::vector<qint64>{8001, 16001, 20000}));
    EXPECT_EQ(check.plan->newMb, 20000);
    EXPECT_EQ(check.plan->growthMb, 512);
}

// The batch switches to the database, then sets each step's size in order, and sets FILEGROWTH
// only after the last step. Inside brackets a ] is doubled, and inside N'…' a quote is doubled; %1
// and %2 in the names reach the text unchanged.
TEST(Resize, BatchGrowsInStepsThenSetsTheGrowth)
{
    EXPECT_EQ(
        resizeBatch(QStringLiteral("pubs"), QStringLiteral("pubs_log"), {8001, 16001, 20000}, 512),
        QStringLiteral(
            "USE [pubs]  ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = "
            "8001 MB) ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = 16001 "
            "MB) ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = 20000 MB) "
            "ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', FILEGROWTH = 512 MB)"));
    // Names that close the brackets or the literal, or hold placeholders, stay names.
    EXPECT_EQ(resizeBatch(QStringLiteral("a]b %1"), QStringLiteral("o'log %2"), {64}, 64),
              QStringLiteral("USE [a]]b %1]  ALTER DATABASE [a]]b %1] MODIFY FILE (NAME = "
                             "N'o''log %2', SIZE = 64 MB) ALTER DATABASE [a]]b %1] MODIFY FILE "
                             "(NAME = N'o''log %2', FILEGROWTH = 64 MB)"));
}

TEST(Resize, OutcomeTexts)
{
    // Given a VLF count, the done text names it; with std::nullopt that clause is left out.
    EXPECT_EQ(resizeDoneText(20000, 512, 52),
              QStringLiteral("Log文件已调整为 20000 MB，自动增长 512 MB，共 52 个 VLF。"));
    EXPECT_EQ(resizeDoneText(20000, 512, std::nullopt),
              QStringLiteral("Log文件已调整为 20000 MB，自动增长 512 MB。"));
    EXPECT_EQ(longWorkText(LongWork::Resizing), QStringLiteral("正在调整日志大小……"));
}

} // namespace
