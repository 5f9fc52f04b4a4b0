// A log's usage in the window: read with the picked database's log files, the chosen file's
// share of active VLFs and their count in the field, the facts in its tooltip, read again after
// OK; a login that may not read it sees so, and nothing else changes.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace e2e {
namespace {

using rows::PrintTo;

const QString kCaption = QStringLiteral("提示");

// The tooltip as the operator reads it.
QString tooltipOf(const QWidget* widget)
{
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
}

// A log of 2048 KB in eight VLFs of 256 KB counted from the file's start (the first one 8 KB
// shorter, for the header), the third one active: a log that was backed up and moved on; and a
// second log file of the same database, of 1024 KB in four, the second and third active.
nlohmann::json usageDatabase()
{
    nlohmann::json first = logFile("usage_log", "C:\\Logs\\usage_log.ldf", 2048);
    first.erase("vlfs");
    first["vlf"] = {{"size_kb", 256}, {"active_from", 2}, {"active_count", 1}};
    nlohmann::json second = logFile("usage_log2", "E:\\Logs\\usage_log2.ldf", 1024);
    second.erase("vlfs");
    second["vlf"] = {{"size_kb", 256}, {"active_from", 1}, {"active_count", 2}};
    nlohmann::json db =
        database("usage db", {dataFile("usage", "C:\\Data\\usage.mdf"), first, second}, "SIMPLE");
    db["log_reuse_wait"] = "LOG_BACKUP";
    db["owners"] = {"operator"};
    return db;
}

nlohmann::json catalogueAt(const std::string& version)
{
    nlohmann::json catalogue = catalogueOf({usageDatabase()}, "", version);
    catalogue["logins"].push_back({{"name", "operator"}, {"password", "Operator#1"}});
    catalogue["logins"].push_back({{"name", "guest1"}, {"password", "Guest#1"}});
    return catalogue;
}

struct GenerationCase {
    const char* name;
    const char* version;
    const char* batch;      // the usage read, after the log files'
    const char* reasonLine; // the tooltip's last line; empty where the server has no word
};

class Usage : public WindowAgainstServer, public testing::WithParamInterface<GenerationCase> {
protected:
    void pick()
    {
        start(catalogueAt(GetParam().version));
        ASSERT_TRUE(chooseDatabase(QStringLiteral("usage db")).empty());
    }
};

const std::string kReason =
    " SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'usage db'";
const std::string kView =
    "SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM sys.dm_db_log_info(DB_ID())";
const char* const kLogBackupLine =
    "日志无法截断的原因：LOG_BACKUP，请先备份事务日志（BACKUP LOG），再收缩。";

TEST_P(Usage, IsReadWithTheLogFilesAndFollowsTheChosenFile)
{
    pick();
    const std::vector<std::string> sent = batches();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "USE [usage db]  EXEC sp_helpfile ");
    EXPECT_EQ(sent.back(), GetParam().batch);

    EXPECT_EQ(form->Edit7->text(), QStringLiteral("活动 13%，VLF 8 个"));
    QString expected = QStringLiteral("活动部分 256 KB，结束于文件的第 768 KB 处\n"
                                      "日志释放之前，文件不能收缩到活动部分结束处以下。\n"
                                      "VLF：共 8 个，活动 1 个");
    if (*GetParam().reasonLine) {
        expected += u'\n' + QString::fromUtf8(GetParam().reasonLine);
    }
    EXPECT_EQ(tooltipOf(form->Edit7), expected);
    EXPECT_EQ(tooltipOf(form->Label10), expected);

    // The other log file's figures, from the same read.
    const size_t before = batches().size();
    ASSERT_TRUE(chooseLogFile(1).empty());
    EXPECT_EQ(form->Edit7->text(), QStringLiteral("活动 50%，VLF 4 个"));
    EXPECT_TRUE(tooltipOf(form->Edit7)
                    .startsWith(QStringLiteral("活动部分 512 KB，结束于文件的第 768 KB 处")));
    EXPECT_EQ(batches().size(), before);
}

// After OK the figures are read again with the same batch: the shrink to 1 MB cut the four VLFs
// past it, and the success box tells how many are left.
TEST_P(Usage, IsReadAgainAfterOk)
{
    pick();
    const size_t before = batches().size();
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].text, QStringLiteral("Log文件收缩成功！\n虚拟日志文件：4 个。"));
    EXPECT_EQ(batchesSince(before).back(), GetParam().batch);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    // The truncation left active only the VLF where the log ends, in the other file.
    EXPECT_EQ(form->Edit7->text(), QStringLiteral("活动 0%，VLF 4 个"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Usage,
    testing::Values(GenerationCase{"sql2000", "8.00.2039", "USE [usage db]  DBCC LOGINFO", ""},
                    GenerationCase{"sql2008r2", "10.50.6000",
                                   "USE [usage db]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM "
                                   "sys.databases WHERE name = N'usage db'",
                                   kLogBackupLine},
                    GenerationCase{"sql2016", "13.00.5026",
                                   "USE [usage db]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM "
                                   "sys.databases WHERE name = N'usage db'",
                                   kLogBackupLine},
                    GenerationCase{
                        "sql2022", "16.00.4085",
                        "USE [usage db]  SELECT file_id, vlf_begin_offset, vlf_size_mb, "
                        "vlf_active FROM sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc "
                        "FROM sys.databases WHERE name = N'usage db'",
                        kLogBackupLine}),
    rows::name);

struct RefusalCase {
    const char* name;
    const char* version;
    const char* login;
    const char* password;
    const char* words; // the server's, in the tooltip (the driver hands the more severe first)
    bool mayShrink;    // the login may shrink the log
};

class Refused : public WindowAgainstServer, public testing::WithParamInterface<RefusalCase> {};

// The field says so, the tooltip gives the server's words, no box comes, and OK works as before
// (for a login that may shrink).
TEST_P(Refused, SaysSoAndOkWorksOn)
{
    const RefusalCase& c = GetParam();
    start(catalogueAt(c.version));
    retype(form->Edit2, QString::fromUtf8(c.login));
    retype(form->Edit3, QString::fromUtf8(c.password));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("usage db")).empty());
    EXPECT_EQ(form->Edit7->text(), QStringLiteral("无权限查看"));
    EXPECT_EQ(tooltipOf(form->Edit7), QString::fromUtf8(c.words));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("2048 KB"));
    if (!c.mayShrink) {
        return;
    }

    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Log文件收缩成功！")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("虚拟日志文件")));
    EXPECT_EQ(form->Edit7->text(), QStringLiteral("无权限查看"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Refused,
    testing::Values(
        RefusalCase{"loginfo_for_a_database_owner_2016", "13.00.5026", "operator", "Operator#1",
                    "User 'operator' does not have permission to run DBCC LOGINFO", true},
        RefusalCase{"view_for_a_login_neither_owner_nor_sysadmin_2022", "16.00.4085", "guest1",
                    "Guest#1",
                    "The user does not have permission to perform this action\n"
                    "VIEW DATABASE PERFORMANCE STATE permission denied in database 'usage db'",
                    false}),
    rows::name);

} // namespace
} // namespace e2e
