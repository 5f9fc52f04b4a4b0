// The operator's lines: what holds the log, what a failed batch left behind, the chain question.
#include "workflow/Wording.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

TEST(FailureLines, WhatAFailedBatchLeadsTo)
{
    EXPECT_EQ(missingDatabaseMessage(QStringLiteral("销售数据")),
              QStringLiteral("数据库不存在：销售数据"));
    EXPECT_EQ(restoredLine(QStringLiteral("FULL")), QStringLiteral("恢复模式已还原为FULL。"));
    EXPECT_EQ(notRestoredLine(QStringLiteral("SIMPLE"), QStringLiteral("No.")),
              QStringLiteral("恢复模式未能还原，数据库仍为SIMPLE：No."));
    EXPECT_EQ(modelUnknownLine(QStringLiteral("Gone.")),
              QStringLiteral("未能读取恢复模式，数据库可能仍为SIMPLE：Gone."));
}

TEST(QuestionText, ShowsTheNameAsTheListsShowIt)
{
    EXPECT_TRUE(chainQuestionText(QStringLiteral("\u202Eevil"), false)
                    .startsWith(QStringLiteral("数据库“<U+202E>evil”")));
}

struct ReasonCase {
    const char* name;
    QString reason;
    QString line;
    ServerKind kind = ServerKind::Sql2012On;
};

class Reasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, NameTheServersWordAndWhatToDo)
{
    EXPECT_EQ(logReuseWaitLine(GetParam().reason, GetParam().kind), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Wording, Reasons,
    testing::Values(
        ReasonCase{"nothing", QStringLiteral("NOTHING"), QString()},
        ReasonCase{"no_word", QString(), QString()},
        ReasonCase{"log_backup", QStringLiteral("LOG_BACKUP"),
                   QStringLiteral("日志无法截断的原因：LOG_BACKUP，请先备份事务日志（BACKUP "
                                  "LOG），再收缩。")},
        ReasonCase{"active_transaction", QStringLiteral("ACTIVE_TRANSACTION"),
                   QStringLiteral("日志无法截断的原因：ACTIVE_TRANSACTION，请用DBCC "
                                  "OPENTRAN找出未结束的事务并将其结束。")},
        ReasonCase{"replication", QStringLiteral("REPLICATION"),
                   QStringLiteral("日志无法截断的原因：REPLICATION，复制的日志读取器或变更数据捕获"
                                  "作业落后，请确认它在运行。")},
        ReasonCase{"availability_replica", QStringLiteral("AVAILABILITY_REPLICA"),
                   QStringLiteral("日志无法截断的原因：AVAILABILITY_REPLICA，"
                                  "辅助副本尚未接收或重做日志，请检查可用性组的同步状态。")},
        ReasonCase{"database_mirroring", QStringLiteral("DATABASE_MIRRORING"),
                   QStringLiteral("日志无法截断的原因：DATABASE_MIRRORING，镜像数据库落后，请检查"
                                  "数据库镜像的状态。")},
        ReasonCase{"active_backup_or_restore", QStringLiteral("ACTIVE_BACKUP_OR_RESTORE"),
                   QStringLiteral("日志无法截断的原因：ACTIVE_BACKUP_OR_RESTORE，请等待正在进行的"
                                  "备份或还原结束。")},
        ReasonCase{"checkpoint", QStringLiteral("CHECKPOINT"),
                   QStringLiteral("日志无法截断的原因：CHECKPOINT，请执行CHECKPOINT后重试。")},
        ReasonCase{"xtp_checkpoint", QStringLiteral("XTP_CHECKPOINT"),
                   QStringLiteral("日志无法截断的原因：XTP_CHECKPOINT，请执行CHECKPOINT后重试。")},
        ReasonCase{"log_scan_is_transient", QStringLiteral("LOG_SCAN"),
                   QStringLiteral("日志无法截断的原因：LOG_SCAN，这是暂时的状态，请稍后重试。")},
        ReasonCase{
            "a_later_servers_word", QStringLiteral("SOMETHING_NEW"),
            QStringLiteral("日志无法截断的原因：SOMETHING_NEW，这是暂时的状态，请稍后重试。")},
        // The services back the log up themselves: the operator waits instead.
        ReasonCase{"log_backup_on_a_managed_instance", QStringLiteral("LOG_BACKUP"),
                   QStringLiteral("日志无法截断的原因：LOG_BACKUP，服务每隔几分钟自动备份日志，"
                                  "请稍后再试。"),
                   ServerKind::ManagedInstance}),
    rows::name);

} // namespace

namespace {

TEST(UsageTexts, SayTheShareTheVlfsAndWhatHoldsTheLog)
{
    EXPECT_EQ(usageText(3, 212), QStringLiteral("活动 3%，VLF 212 个"));
    EXPECT_EQ(usageRefusedText(), QStringLiteral("无权限查看"));
    EXPECT_EQ(vlfCountLine(8), QStringLiteral("虚拟日志文件：8 个。"));
    EXPECT_EQ(usageTooltip({212, 3, 3072 * 1024, 4096 * 1024}, true, QStringLiteral("LOG_BACKUP"),
                           ServerKind::Sql2012On),
              QStringLiteral("活动部分 3072 KB，结束于文件的第 4096 KB 处\n"
                             "日志释放之前，文件不能收缩到活动部分结束处以下。\n"
                             "VLF：共 212 个，活动 3 个\n"
                             "日志无法截断的原因：LOG_BACKUP，请先备份事务日志（BACKUP "
                             "LOG），再收缩。"));
    // The services back the log up themselves; a log held by nothing says so; 2000 has no word.
    EXPECT_TRUE(usageTooltip({4, 1, 1, 8193}, true, QStringLiteral("LOG_BACKUP"),
                             ServerKind::AzureSqlDatabase)
                    .endsWith(QStringLiteral("服务每隔几分钟自动备份日志，请稍后再试。")));
    EXPECT_TRUE(usageTooltip({4, 1, 1, 8193}, true, QStringLiteral("NOTHING"), ServerKind::Sql2008)
                    .endsWith(QStringLiteral("没有阻止日志截断的原因（NOTHING）。")));
    EXPECT_EQ(usageTooltip({4, 1, 1, 8193}, false, QString(), ServerKind::Before2008),
              QStringLiteral("活动部分 1 KB，结束于文件的第 9 KB 处\n"
                             "日志释放之前，文件不能收缩到活动部分结束处以下。\n"
                             "VLF：共 4 个，活动 1 个"));
}

} // namespace
