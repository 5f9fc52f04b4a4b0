// A database whose log backup chain is whole: OK asks before it breaks the chain, and backs the
// log up to a file on the server before it shrinks, the model untouched.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <QCheckBox>

namespace e2e {
namespace {

using rows::PrintTo;

const QString kCaption = QStringLiteral("提示");
const QString kBackUp = QStringLiteral("备份日志后收缩");
const QString kSwitch = QStringLiteral("改为简单恢复模式");
const QString kAsIs = QStringLiteral("直接收缩");
const QString kCancel = QStringLiteral("取消");
const QString kFileLabel = QStringLiteral("日志备份文件（服务器上的路径）：");

QString choice(const QString& database)
{
    return QStringLiteral("数据库“%1”的日志备份链完整。\n备份日志后收缩，备份链保持完整；改为简单"
                          "恢复模式后收缩，备份链将中断。")
        .arg(database);
}

struct Family {
    const char* name;
    const char* version;
    bool hasReplicas;
    bool readsProperty; // the backup directory from SERVERPROPERTY (2019 on), else the registry
};

const Family k2008R2{"sql2008r2", "10.50.6000.34", false, false};
const Family k2016{"sql2016", "13.0.5026.0", true, false};
const Family k2022{"sql2022", "16.0.4085.2", true, true};

nlohmann::json catalogueFor(const Family& family)
{
    auto chained = [](const char* name, const char* log) {
        nlohmann::json db =
            database(name, {dataFile(std::string(name) + "_data", "D:\\Data\\d.mdf"),
                            logFile(log, "D:\\Data\\l.ldf", 8192, 5000)});
        db["full_backup"] = true;
        db["log_reuse_wait"] = "LOG_BACKUP";
        db["owners"] = {"operator"};
        return db;
    };
    nlohmann::json databases = {chained("my db", "my log")};
    if (family.hasReplicas) {
        nlohmann::json grouped = chained("销售数据", "销售日志");
        grouped["availability_group"] = "AG1";
        databases.push_back(grouped);
    }
    nlohmann::json json = catalogueOf(std::move(databases), "", family.version);
    json["logins"].push_back({{"name", "operator"}, {"password", "Operator#1"}});
    json["backup_directory"] = "D:\\Backup";
    return json;
}

std::string directoryRead(const Family& family)
{
    return family.readsProperty
               ? "SELECT SERVERPROPERTY('InstanceDefaultBackupPath')"
               : "EXEC master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                 "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'";
}

// The files that the server's backups wrote, as its batch log records them.
std::vector<std::string> filesWritten(const TestServer& server)
{
    std::vector<std::string> paths;
    for (const nlohmann::json& entry : server.log()) {
        for (const nlohmann::json& file : entry.value("backup_files", nlohmann::json::array())) {
            paths.push_back(file.value("path", ""));
        }
    }
    return paths;
}

class ChainBackedUp : public WindowAgainstServer, public testing::WithParamInterface<Family> {};

// The road of a backup: the question, the file proposed in the server's backup directory, the
// backup and the shrink in one batch, the model FULL before and after.
TEST_P(ChainBackedUp, KeepsTheChainAndTheModel)
{
    const Family& family = GetParam();
    start(catalogueFor(family));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
    const size_t before = batches().size();
    const auto boxes = pressOk({kBackUp});
    ASSERT_EQ(boxes.size(), 3u);

    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes[0].text, choice(QStringLiteral("my db")));
    EXPECT_EQ(boxes[0].buttons, (QStringList{kBackUp, kSwitch, kCancel}));
    EXPECT_EQ(boxes[0].defaultButton, kBackUp);

    EXPECT_EQ(boxes[1].caption, kCaption);
    EXPECT_EQ(boxes[1].text, kFileLabel);
    const QString path = boxes[1].value;
    EXPECT_TRUE(path.startsWith(QStringLiteral("D:\\Backup\\my db_log_"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".trn"))) << path.toStdString();

    EXPECT_TRUE(oneShrinkBox({boxes[2]}, kCaption,
                             QStringLiteral("Log文件收缩成功！\n日志已备份到：") + path,
                             QMessageBox::Information));

    EXPECT_EQ(batchesSince(before),
              (std::vector<std::string>{
                  stateRead(family.hasReplicas, "N'my db'"), directoryRead(family),
                  "USE [my db]  CHECKPOINT BACKUP LOG [my db] TO DISK = N'" + path.toStdString() +
                      "' DBCC SHRINKFILE ([my log], 1) SELECT log_reuse_wait_desc FROM "
                      "sys.databases WHERE name = N'my db'",
                  usageRead(family.version, "my db")}));
    EXPECT_EQ(filesWritten(*server), std::vector<std::string>{path.toStdString()});
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

INSTANTIATE_TEST_SUITE_P(E2e, ChainBackedUp, testing::Values(k2008R2, k2016, k2022), rows::name);

class Chain : public WindowAgainstServer {
protected:
    void startAndChoose(const QString& database = QStringLiteral("my db"))
    {
        start(catalogueFor(k2022));
        ASSERT_TRUE(chooseDatabase(database).empty());
        before = batches().size();
    }
    size_t before = 0;
};

TEST_F(Chain, SwitchedToSimpleIsBrokenAndTheBoxSaysSo)
{
    startAndChoose();
    const auto boxes = pressOk({kSwitch});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(oneShrinkBox({boxes[1]}, kCaption,
                             QStringLiteral("Log文件收缩成功！\n日志备份链已中断，请尽快做一次完整"
                                            "备份或差异备份。"),
                             QMessageBox::Information));
    const auto sent = batchesSince(before);
    ASSERT_EQ(sent.size(), 3u); // the state, the switch and shrink, the usage read again
    EXPECT_TRUE(sent[1].starts_with("USE [my db]  ALTER DATABASE [my db] SET RECOVERY SIMPLE"));
    EXPECT_TRUE(filesWritten(*server).empty());
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
}

TEST_F(Chain, CancelledSendsNothingAfterTheRead)
{
    startAndChoose();
    const auto boxes = pressOk({kCancel});
    ASSERT_EQ(boxes.size(), 1u); // the question, and nothing after it
    EXPECT_EQ(batchesSince(before),
              std::vector<std::string>{stateRead(k2022.hasReplicas, "N'my db'")});
}

TEST_F(Chain, TickedAsksBeforeItBreaksTheChainForGood)
{
    startAndChoose();
    gui::click(form->CheckBox1);
    auto boxes = pressOk({kCancel});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("数据库“my db”的日志备份链完整。改为简单恢复模式后，备份链将中断，以"
                             "后也不能再做日志备份。\n继续吗？"));
    EXPECT_EQ(boxes[0].buttons, (QStringList{QStringLiteral("继续"), kCancel}));
    EXPECT_EQ(batchesSince(before).size(), 1u);

    boxes = pressOk({QStringLiteral("继续")});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(oneShrinkBox({boxes[1]}, kCaption,
                             QStringLiteral("Log文件收缩成功！\n数据库已改为简单恢复模式。"),
                             QMessageBox::Information));
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "SIMPLE");
}

TEST_F(Chain, InAnAvailabilityGroupTheLogIsBackedUpInstead)
{
    startAndChoose(QStringLiteral("销售数据"));
    const auto boxes = pressOk({kBackUp});
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].buttons, (QStringList{kBackUp, kAsIs, kCancel}));
    EXPECT_TRUE(oneShrinkBox({boxes[2]}, kCaption,
                             QStringLiteral("Log文件收缩成功！\n日志已备份到：") + boxes[1].value,
                             QMessageBox::Information));
    EXPECT_EQ(filesWritten(*server).size(), 1u);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

TEST_F(Chain, APathTheServerRefusesEndsInItsErrorsAndClaimsNoBackup)
{
    startAndChoose();
    const auto boxes = pressOk({kBackUp, QStringLiteral("Z:\\nowhere\\my.trn")});
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].caption, Application::title());
    EXPECT_EQ(boxes[2].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[2].text,
              QStringLiteral("Cannot open backup device 'Z:\\nowhere\\my.trn'. Operating system "
                             "error 3(The system cannot find the path specified.)\nBACKUP LOG is "
                             "terminating abnormally."));
    EXPECT_TRUE(filesWritten(*server).empty());
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
}

// A login that may not read the registry gets the file name alone, to complete.
TEST_F(Chain, WithoutTheDirectoryTheFileNameStandsAlone)
{
    start(catalogueFor(k2016));
    retype(form->Edit2, QStringLiteral("operator"));
    retype(form->Edit3, QStringLiteral("Operator#1"));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const auto boxes = pressOk({kBackUp, QStringLiteral("\x1b")});
    ASSERT_EQ(boxes.size(), 2u); // the question and the file; cancelled, nothing else
    EXPECT_TRUE(boxes[1].value.startsWith(QStringLiteral("my db_log_")))
        << boxes[1].value.toStdString();
    EXPECT_TRUE(filesWritten(*server).empty());
}

} // namespace
} // namespace e2e
