// OK's decisions: the plan of each case, the chain question and the proposed backup file.
#include "workflow/Plan.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

struct PlanCase {
    const char* name;
    ShrinkRequest request;
    DatabaseState state;
    ShrinkCase kind;
    QString batch;
    QString refusal;
    bool switchesModel;
    bool switchesBack;
    QString successLine;
    ChainAnswer answer = ChainAnswer::None;
};

class Plans : public testing::TestWithParam<PlanCase> {};

TEST_P(Plans, SendWhatTheCaseNeedsAndNothingMore)
{
    const PlanCase& c = GetParam();
    const ShrinkPlan plan = planShrink(c.request, c.state, c.answer);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.batch, c.batch);
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.switchesModel(), c.switchesModel);
    EXPECT_EQ(plan.switchesBack(), c.switchesBack);
    EXPECT_EQ(plan.successLine, c.successLine);
}

const ShrinkRequest kPubs{QStringLiteral("pubs"), QStringLiteral("pubs_log"), QStringLiteral("1")};
const ShrinkRequest kPubsTicked{QStringLiteral("pubs"), QStringLiteral("pubs_log"),
                                QStringLiteral("1"), true};
const QString kChainBroken = QStringLiteral("日志备份链已中断，请尽快做一次完整备份或差异备份。");
const QString kNowSimple = QStringLiteral("数据库已改为简单恢复模式。");

INSTANTIATE_TEST_SUITE_P(
    Plan, Plans,
    testing::Values(
        PlanCase{"full_switched_and_back",
                 kPubs,
                 {QStringLiteral("FULL")},
                 ShrinkCase::SwitchAndBack,
                 QStringLiteral("USE [pubs]  ALTER DATABASE [pubs] SET RECOVERY SIMPLE CHECKPOINT "
                                "DBCC SHRINKFILE ([pubs_log], 1) SELECT log_reuse_wait_desc FROM "
                                "sys.databases WHERE name = N'pubs' ALTER DATABASE [pubs] SET "
                                "RECOVERY FULL"),
                 QString(),
                 true,
                 true,
                 QString()},
        PlanCase{
            "bulk_logged_switched_back_to_bulk_logged",
            {QStringLiteral("web-shop"), QStringLiteral("web-shop_log"), QStringLiteral("007")},
            {QStringLiteral("BULK_LOGGED")},
            ShrinkCase::SwitchAndBack,
            QStringLiteral("USE [web-shop]  ALTER DATABASE [web-shop] SET RECOVERY SIMPLE "
                           "CHECKPOINT DBCC SHRINKFILE ([web-shop_log], 007) SELECT "
                           "log_reuse_wait_desc FROM sys.databases WHERE name = N'web-shop' "
                           "ALTER DATABASE [web-shop] SET RECOVERY BULK_LOGGED"),
            QString(),
            true,
            true,
            QString()},
        PlanCase{"full_ticked_stays_simple",
                 kPubsTicked,
                 {QStringLiteral("FULL")},
                 ShrinkCase::SwitchAndStay,
                 QStringLiteral("USE [pubs]  ALTER DATABASE [pubs] SET RECOVERY SIMPLE CHECKPOINT "
                                "DBCC SHRINKFILE ([pubs_log], 1) SELECT log_reuse_wait_desc FROM "
                                "sys.databases WHERE name = N'pubs'"),
                 QString(),
                 true,
                 false,
                 kNowSimple},
        PlanCase{"simple_only_checkpoints",
                 {QStringLiteral("o'brien]x"), QStringLiteral("l]og"), QStringLiteral("20"), true},
                 {QStringLiteral("SIMPLE")},
                 ShrinkCase::AlreadySimple,
                 QStringLiteral("USE [o'brien]]x]  CHECKPOINT DBCC SHRINKFILE ([l]]og], 20) SELECT "
                                "log_reuse_wait_desc FROM sys.databases WHERE name = "
                                "N'o''brien]x'"),
                 QString(),
                 false,
                 false,
                 QString()},
        PlanCase{"partnered_shrinks_without_switch",
                 kPubs,
                 {QStringLiteral("FULL"), true},
                 ShrinkCase::PartneredAsIs,
                 QStringLiteral("USE [pubs]  DBCC SHRINKFILE ([pubs_log], 1) SELECT "
                                "log_reuse_wait_desc FROM sys.databases WHERE name = N'pubs'"),
                 QString(),
                 false,
                 false,
                 QString()},
        PlanCase{"partnered_ticked_sends_nothing",
                 kPubsTicked,
                 {QStringLiteral("FULL"), true},
                 ShrinkCase::PartneredRefused,
                 QString(),
                 QStringLiteral("数据库处于可用性组或数据库镜像中，不能改为简单恢复模式"),
                 false,
                 false,
                 QString()},
        // The server's words come trimmed and upper-case; anything else is read leniently.
        PlanCase{"model_read_leniently",
                 kPubs,
                 {QStringLiteral(" full ")},
                 ShrinkCase::SwitchAndBack,
                 QStringLiteral("USE [pubs]  ALTER DATABASE [pubs] SET RECOVERY SIMPLE CHECKPOINT "
                                "DBCC SHRINKFILE ([pubs_log], 1) SELECT log_reuse_wait_desc FROM "
                                "sys.databases WHERE name = N'pubs' ALTER DATABASE [pubs] SET "
                                "RECOVERY FULL"),
                 QString(),
                 true,
                 true,
                 QString()},
        PlanCase{"unknown_model_sends_nothing",
                 kPubs,
                 {QStringLiteral("PSEUDO")},
                 ShrinkCase::UnknownModel,
                 QString(),
                 QStringLiteral("无法识别数据库的恢复模式：PSEUDO"),
                 false,
                 false,
                 QString()},
        // With a whole chain the operator chose: switching breaks it and says so; a backup
        // touches no model, and its batch waits for the file.
        PlanCase{"chain_switched_and_back_breaks_it",
                 kPubs,
                 {QStringLiteral("FULL"), false, true},
                 ShrinkCase::SwitchAndBack,
                 QStringLiteral("USE [pubs]  ALTER DATABASE [pubs] SET RECOVERY SIMPLE CHECKPOINT "
                                "DBCC SHRINKFILE ([pubs_log], 1) SELECT log_reuse_wait_desc FROM "
                                "sys.databases WHERE name = N'pubs' ALTER DATABASE [pubs] SET "
                                "RECOVERY FULL"),
                 QString(),
                 true,
                 true,
                 kChainBroken,
                 ChainAnswer::SwitchToSimple},
        PlanCase{"chain_backed_up",
                 kPubs,
                 {QStringLiteral("FULL"), false, true},
                 ShrinkCase::BackupAndShrink,
                 QString(),
                 QString(),
                 false,
                 false,
                 QString(),
                 ChainAnswer::BackUp},
        PlanCase{"chain_in_a_group_shrunk_as_is",
                 kPubs,
                 {QStringLiteral("FULL"), true, true},
                 ShrinkCase::PartneredAsIs,
                 QStringLiteral("USE [pubs]  DBCC SHRINKFILE ([pubs_log], 1) SELECT "
                                "log_reuse_wait_desc FROM sys.databases WHERE name = N'pubs'"),
                 QString(),
                 false,
                 false,
                 QString(),
                 ChainAnswer::ShrinkAsIs},
        PlanCase{"no_model_sends_nothing",
                 kPubsTicked,
                 {QString()},
                 ShrinkCase::UnknownModel,
                 QString(),
                 QStringLiteral("无法识别数据库的恢复模式："),
                 false,
                 false,
                 QString()}),
    rows::name);

const QString kChoice = QStringLiteral(
    "数据库“pubs”的日志备份链完整。\n备份日志后收缩，备份链保持完整；改为简单恢复模式后收缩，"
    "备份链将中断。");
const QString kTickedChoice = QStringLiteral("数据库“pubs”的日志备份链完整。改为简单恢复模式后，"
                                             "备份链将中断，以后也不能再做日志备份。\n继续吗？");

struct QuestionCase {
    const char* name;
    bool ticked;
    DatabaseState state;
    QString text; // empty: nothing is asked
    std::vector<ChainAnswer> answers;
};

class Question : public testing::TestWithParam<QuestionCase> {};

TEST_P(Question, IsAskedOnlyWhenAChainWouldBeLost)
{
    const QuestionCase& c = GetParam();
    const ShrinkRequest request{QStringLiteral("pubs"), QStringLiteral("pubs_log"),
                                QStringLiteral("1"), c.ticked};
    const std::optional<ChainQuestion> question = chainQuestion(request, c.state);
    if (c.text.isEmpty()) {
        EXPECT_FALSE(question.has_value());
        return;
    }
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->text, c.text);
    EXPECT_EQ(question->answers, c.answers);
}

using A = ChainAnswer;

INSTANTIATE_TEST_SUITE_P(
    Plan, Question,
    testing::Values(
        QuestionCase{"full_with_chain",
                     false,
                     {QStringLiteral("FULL"), false, true},
                     kChoice,
                     {A::BackUp, A::SwitchToSimple, A::Cancel}},
        QuestionCase{"bulk_logged_with_chain",
                     false,
                     {QStringLiteral("BULK_LOGGED"), false, true},
                     kChoice,
                     {A::BackUp, A::SwitchToSimple, A::Cancel}},
        QuestionCase{"partnered_with_chain",
                     false,
                     {QStringLiteral("FULL"), true, true},
                     kChoice,
                     {A::BackUp, A::ShrinkAsIs, A::Cancel}},
        QuestionCase{"ticked_with_chain",
                     true,
                     {QStringLiteral("FULL"), false, true},
                     kTickedChoice,
                     {A::Continue, A::Cancel}},
        QuestionCase{"partnered_ticked_is_refused_unasked",
                     true,
                     {QStringLiteral("FULL"), true, true},
                     QString(),
                     {}},
        QuestionCase{
            "full_without_chain", false, {QStringLiteral("FULL"), false, false}, QString(), {}},
        QuestionCase{"simple", false, {QStringLiteral("SIMPLE"), false, true}, QString(), {}},
        QuestionCase{
            "unknown_model", false, {QStringLiteral("PSEUDO"), false, true}, QString(), {}}),
    rows::name);

struct FileCase {
    const char* name;
    std::optional<QString> directory;
    QString database;
    QString proposal;
};

class File : public testing::TestWithParam<FileCase> {};

TEST_P(File, IsProposedInTheDirectoryWithAnHonestName)
{
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(backupFileProposal(GetParam().directory, GetParam().database, now),
              GetParam().proposal);
}

INSTANTIATE_TEST_SUITE_P(
    Plan, File,
    testing::Values(
        FileCase{"windows_directory", QStringLiteral("D:\\Backup"), QStringLiteral("pubs"),
                 QStringLiteral("D:\\Backup\\pubs_log_20260102030405.trn")},
        FileCase{"ends_in_a_separator", QStringLiteral("D:\\Backup\\"), QStringLiteral("pubs"),
                 QStringLiteral("D:\\Backup\\pubs_log_20260102030405.trn")},
        FileCase{"linux_directory", QStringLiteral("/var/opt/mssql/data"), QStringLiteral("pubs"),
                 QStringLiteral("/var/opt/mssql/data/pubs_log_20260102030405.trn")},
        FileCase{"both_separators_take_the_backslash", QStringLiteral("C:/Program Files\\Backup"),
                 QStringLiteral("pubs"),
                 QStringLiteral("C:/Program Files\\Backup\\pubs_log_20260102030405.trn")},
        FileCase{"share", QStringLiteral("\\\\nas\\sql"), QStringLiteral("销售数据"),
                 QStringLiteral("\\\\nas\\sql\\销售数据_log_20260102030405.trn")},
        FileCase{"no_directory", std::nullopt, QStringLiteral("pubs"),
                 QStringLiteral("pubs_log_20260102030405.trn")},
        FileCase{"characters_a_file_cannot_hold", QStringLiteral("D:\\B"),
                 QStringLiteral("a\\b/c:d*e?f\"g<h>i|j\tk"),
                 QStringLiteral("D:\\B\\a_b_c_d_e_f_g_h_i_j_k_log_20260102030405.trn")},
        FileCase{"blanks_quotes_and_brackets_stay", QStringLiteral("D:\\B"),
                 QStringLiteral(" it's [x]"),
                 QStringLiteral("D:\\B\\ it's [x]_log_20260102030405.trn")}),
    rows::name);

} // namespace
