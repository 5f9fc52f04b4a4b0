// The Azure SQL services, told apart from SQL Server 2014 by the engine edition read after the
// connect: Azure SQL Database reached a database at a time by a connection of its own, a
// Managed Instance as a 2022; on both, OK only checkpoints and shrinks.
#include "WindowAgainstServer.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <algorithm>

#include <QCheckBox>
#include <QRegularExpression>

namespace e2e {
namespace {

// Drives the window against a test server whose catalogue claims an Azure service, and checks the
// exact batches it sends. Each test starts the server, opens the database list, picks a database,
// and then compares what was sent after a saved count through batchesSince. Each check therefore
// depends on the steps before it having run. The Azure SQL Database case expects a fresh login for
// every database picked and no USE at all. The Managed Instance case expects a USE prefix on each
// batch. The 2014 case expects the edition query and then the ordinary SQL Server path, with its
// switch of recovery model.
const QString kCaption = QStringLiteral("提示");
// In all three tests this query is the first batch after the connect; its answer is what separates
// the Azure paths from the SQL Server path.
const std::string kEdition = "SELECT SERVERPROPERTY('EngineEdition')";

class Services : public WindowAgainstServer {
protected:
    // Fills the user name and password fields after starting; the server field is left as start
    // set it.
    void startAs(const std::string& catalogueName)
    {
        start(nlohmann::json::parse(TestServer::catalogue(catalogueName)));
        retype(form->Edit2, QStringLiteral("dba"));
        retype(form->Edit3, QStringLiteral("Secret#1"));
    }

    // True when any recorded batch begins with USE, as every Managed Instance batch below does; an
    // empty list gives false.
    static bool anyUse(const std::vector<std::string>& sent)
    {
        return std::any_of(sent.begin(), sent.end(),
                           [](const std::string& sql) { return sql.starts_with("USE "); });
    }
};

TEST_F(Services, AzureSqlDatabaseIsReachedADatabaseAtATimeAndOnlyShrunk)
{
    startAs("azure-sqldb");
    // An empty result means no box appeared while the list opened. The three batches are then the
    // edition, the session id and the database list, with no USE.
    ASSERT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(batches(), (std::vector<std::string>{kEdition, "SELECT @@SPID",
                                                   "SELECT name FROM sys.databases"}));
    // The quote in this name lets later batches show it doubled inside N'...'.
    ASSERT_TRUE(names(form->ComboBox1).contains(QStringLiteral("O'Brien")));

    // Picking a database logs in to it and reads its files there.
    const size_t logins = server->logins().size();
    ASSERT_TRUE(chooseDatabase(QStringLiteral("O'Brien")).empty());
    // Exactly one new login is made for the pick, and it runs over a TLS session.
    EXPECT_EQ(server->logins().size(), logins + 1);
    EXPECT_EQ(server->logins().back()["tls"], "session");
    // Then the log's usage, over the same connection, without a USE.
    const std::vector<std::string> picked = batches();
    ASSERT_GE(picked.size(), 2u);
    // The log files are read from sys.database_files on the new connection. The usage batch after
    // it names the database as N'O''Brien', with the quote doubled.
    EXPECT_EQ(picked[picked.size() - 2], "SELECT file_id, name, physical_name, size FROM "
                                         "sys.database_files WHERE type_desc = N'LOG'");
    EXPECT_EQ(picked.back(), "SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
                             "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM "
                             "sys.databases WHERE name = N'O''Brien'");
    EXPECT_EQ(names(form->ComboBox2), QStringList{QStringLiteral("log")});
    EXPECT_TRUE(form->Edit6->text().endsWith(QStringLiteral(" KB")));
    // The size and usage values come from the server, so only their form is checked: a KB size, an
    // active percentage and a VLF count.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^活动 \\d+%，VLF \\d+ 个$"))
                    .match(form->Edit7->text())
                    .hasMatch())
        << form->Edit7->text().toStdString();

    // Ticked: the service keeps the model FULL; nothing is sent.
    size_t before = batches().size();
    // Ticking the box asks for the no-growth change. On this service OK answers with a warning and
    // sends nothing, as the unchanged count shows; the second click clears the box again.
    gui::click(form->CheckBox1);
    EXPECT_TRUE(oneBox(pressOk(), kCaption,
                       QStringLiteral("Azure SQL 数据库只能使用完整恢复模式，日志由服务自动备份。"),
                       QMessageBox::Warning));
    EXPECT_EQ(batches().size(), before);
    gui::click(form->CheckBox1);

    before = batches().size();
    // With the box clear, OK sends one batch: a checkpoint, a shrink of [log] to 1 and the wait
    // reason. It then reads the usage again with the same text as after the pick.
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(batchesSince(before),
              (std::vector<std::string>{"CHECKPOINT DBCC SHRINKFILE ([log], 1) SELECT "
                                        "log_reuse_wait_desc FROM sys.databases WHERE name = "
                                        "N'O''Brien'",
                                        picked.back()})); // the usage, read again
    // When the log could not shrink the box is a warning, and its text must then mention the
    // automatic log backups.
    if (boxes[0].icon == QMessageBox::Warning) {
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("服务每隔几分钟自动备份日志")))
            << boxes[0].text.toStdString();
    }
    EXPECT_FALSE(anyUse(batches())) << "USE is refused there and never sent";

    // Another database: a connection of its own again.
    ASSERT_TRUE(chooseDatabase(QStringLiteral("pubs")).empty());
    // logins + 2: the second pick makes a further login rather than reusing the first connection.
    EXPECT_EQ(server->logins().size(), logins + 2);
    EXPECT_EQ(names(form->ComboBox2), QStringList{QStringLiteral("log")});
    EXPECT_FALSE(anyUse(batches()));
}

TEST_F(Services, AManagedInstanceIsReachedAsA2022AndOnlyShrunk)
{
    startAs("azure-mi");
    ASSERT_TRUE(openDatabaseList().empty());
    // The Managed Instance lists its databases with the same lowercase sysdatabases query that
    // older servers get.
    EXPECT_EQ(batches(), (std::vector<std::string>{kEdition, "SELECT @@SPID",
                                                   "select name from sysdatabases "}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("pubs")).empty());
    // Every batch here starts with USE [pubs] and two blanks, and the files are read through
    // sp_helpfile.
    const std::string usage = "USE [pubs]  SELECT file_id, vlf_begin_offset, vlf_size_mb, "
                              "vlf_active FROM sys.dm_db_log_info(DB_ID()) SELECT "
                              "log_reuse_wait_desc FROM sys.databases WHERE name = N'pubs'";
    const std::vector<std::string> picked = batches();
    ASSERT_GE(picked.size(), 2u);
    EXPECT_EQ(picked[picked.size() - 2], "USE [pubs]  EXEC sp_helpfile ");
    EXPECT_EQ(picked.back(), usage);
    const size_t before = batches().size();
    ASSERT_EQ(pressOk().size(), 1u);
    // The shrink names, in brackets, whatever log file ComboBox2 shows.
    EXPECT_EQ(batchesSince(before),
              (std::vector<std::string>{"USE [pubs]  CHECKPOINT DBCC SHRINKFILE ([" +
                                            form->ComboBox2->text().toStdString() +
                                            "], 1) SELECT log_reuse_wait_desc FROM sys.databases "
                                            "WHERE name = N'pubs'",
                                        usage}));

    // Ticked, OK warns as on Azure SQL Database, but the message names the Managed Instance.
    gui::click(form->CheckBox1);
    EXPECT_TRUE(oneBox(pressOk(), kCaption,
                       QStringLiteral("托管实例的数据库只能使用完整恢复模式，日志由服务自动备份。"),
                       QMessageBox::Warning));
}

// SQL Server 2014 also says 12 at login: its edition is read, and then it is a SQL Server.
TEST_F(Services, SqlServer2014TakesTheRoadOfSqlServer)
{
    start(catalogueOf({database("my db", {dataFile("d", "C:\\d.mdf"),
                                          logFile("my log", "C:\\l.ldf", 8192, 5000)})},
                      "", "12.0.5223.6"));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    // Even for 2014 the edition query is the first batch.
    EXPECT_EQ(batches().front(), kEdition);
    const size_t before = batches().size();
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, QStringLiteral("Log文件收缩成功！"),
                             QMessageBox::Information));
    const auto sent = batchesSince(before);
    // Three batches are sent: the recovery-model read, the switch to SIMPLE together with the
    // shrink, and the usage read that usageRead builds for this version.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].starts_with("SELECT recovery_model_desc, replica_id FROM sys.databases"));
    EXPECT_TRUE(sent[1].starts_with("USE [my db]  ALTER DATABASE [my db] SET RECOVERY SIMPLE"));
    EXPECT_EQ(sent[2], usageRead("12.0.5223.6", "my db")); // DBCC LOGINFO on 2014
}

} // namespace
} // namespace e2e
