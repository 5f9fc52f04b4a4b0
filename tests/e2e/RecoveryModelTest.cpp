// OK on servers from 2008 on: the state read, the shrink by switching the model for each case,
// what the boxes say, and the model set back whatever fails after the switch.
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

struct Family {
    const char* name;
    const char* version;
    bool hasReplicas; // availability groups, and replica_id in the state read (2012 on)
};

const Family kFamilies[] = {
    {"sql2008r2", "10.50.6000.34", false},
    {"sql2016", "13.0.5026.0", true},
    {"sql2022", "16.0.4085.2", true},
};

// One database per case, each with an awkward name and an awkward log-file name; every log is
// 8 MB with room to shrink to 1 MB once it is truncated.
nlohmann::json catalogueFor(const Family& family)
{
    auto withLog = [](const char* name, const char* log, const char* recovery, int usedKb,
                      const char* reason) {
        nlohmann::json db = database(name,
                                     {dataFile(std::string(name) + "_data", "C:\\Data\\d.mdf"),
                                      logFile(log, "C:\\Data\\l.ldf", 8192, usedKb)},
                                     recovery);
        db["log_reuse_wait"] = reason;
        return db;
    };
    nlohmann::json databases = {
        withLog("my db", "my log", "FULL", 5000, "LOG_BACKUP"),
        withLog("o'brien", "o'brien_log", "FULL", 5000, "LOG_BACKUP"),
        withLog("web-shop", "web-shop_log", "BULK_LOGGED", 5000, "LOG_BACKUP"),
        withLog("a]b", "x]y", "SIMPLE", 5000, "NOTHING"),
        withLog("select", "backup", "FULL", 10, "NOTHING"),
    };
    databases[4]["mirrored"] = true;
    if (family.hasReplicas) {
        nlohmann::json replicated = withLog("销售数据", "销售日志", "FULL", 10, "NOTHING");
        replicated["availability_group"] = "AG1";
        databases.push_back(replicated);
    }
    nlohmann::json json = catalogueOf(std::move(databases), "", family.version);
    json["logins"].push_back({{"name", "operator"}, {"password", "Operator#1"}});
    return json;
}

// ---- The five cases, per generation family --------------------------------------------------

struct Case {
    const char* name;
    const char* database;
    const char* literal; // the database's name as a Unicode literal
    bool ticked;
    bool needsReplicas;
    const char* shrink; // the batch sent after the state read; empty: none
    const char* modelAfter;
    QMessageBox::Icon icon;
    const char* box;
};

const Case kCases[] = {
    {"full_switched_and_back", "my db", "N'my db'", false, false,
     "USE [my db]  ALTER DATABASE [my db] SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE ([my "
     "log], 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'my db' ALTER DATABASE "
     "[my db] SET RECOVERY FULL",
     "FULL", QMessageBox::Information, "Log文件收缩成功！"},
    {"bulk_logged_switched_and_back", "web-shop", "N'web-shop'", false, false,
     "USE [web-shop]  ALTER DATABASE [web-shop] SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE "
     "([web-shop_log], 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'web-shop' "
     "ALTER DATABASE [web-shop] SET RECOVERY BULK_LOGGED",
     "BULK_LOGGED", QMessageBox::Information, "Log文件收缩成功！"},
    {"full_ticked_stays_simple", "o'brien", "N'o''brien'", true, false,
     "USE [o'brien]  ALTER DATABASE [o'brien] SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE "
     "([o'brien_log], 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'o''brien'",
     "SIMPLE", QMessageBox::Information, "Log文件收缩成功！\n数据库已改为简单恢复模式。"},
    {"simple_checkpointed", "a]b", "N'a]b'", false, false,
     "USE [a]]b]  CHECKPOINT DBCC SHRINKFILE ([x]]y], 1) SELECT log_reuse_wait_desc FROM "
     "sys.databases WHERE name = N'a]b'",
     "SIMPLE", QMessageBox::Information, "Log文件收缩成功！"},
    {"mirrored_shrunk_as_is", "select", "N'select'", false, false,
     "USE [select]  DBCC SHRINKFILE ([backup], 1) SELECT log_reuse_wait_desc FROM sys.databases "
     "WHERE name = N'select'",
     "FULL", QMessageBox::Information, "Log文件收缩成功！"},
    {"mirrored_ticked_refused", "select", "N'select'", true, false, "", "FULL",
     QMessageBox::Warning, "数据库处于可用性组或数据库镜像中，不能改为简单恢复模式"},
    {"availability_group_shrunk_as_is", "销售数据", "N'销售数据'", false, true,
     "USE [销售数据]  DBCC SHRINKFILE ([销售日志], 1) SELECT log_reuse_wait_desc FROM "
     "sys.databases WHERE name = N'销售数据'",
     "FULL", QMessageBox::Information, "Log文件收缩成功！"},
    {"availability_group_ticked_refused", "销售数据", "N'销售数据'", true, true, "", "FULL",
     QMessageBox::Warning, "数据库处于可用性组或数据库镜像中，不能改为简单恢复模式"},
};

struct FamilyCase {
    std::string name;
    Family family;
    Case c;
};

// Every case on 2022; on the older families the cases whose state read differs from 2022's
// (no replica column on 2008 R2). The procedure's table (tests/workflow) holds the rest.
std::vector<FamilyCase> familyCases()
{
    std::vector<FamilyCase> rows;
    for (const Family& family : kFamilies) {
        for (const Case& c : kCases) {
            const bool everyCase = &family == &kFamilies[2];
            const std::string name = c.name;
            if (everyCase || name == "full_switched_and_back" || name == "mirrored_shrunk_as_is") {
                rows.push_back({std::string(family.name) + "_" + c.name, family, c});
            }
        }
    }
    return rows;
}

class ShrinkByModel : public WindowAgainstServer, public testing::WithParamInterface<FamilyCase> {};

TEST_P(ShrinkByModel, SendsTheCasesBatchAndSaysWhatBecameOfTheModel)
{
    const Family& family = GetParam().family;
    const Case& c = GetParam().c;
    const QString name = QString::fromUtf8(c.database);
    start(catalogueFor(family));
    ASSERT_TRUE(chooseDatabase(name).empty());
    const size_t before = batches().size();
    if (c.ticked) {
        gui::click(form->CheckBox1);
    }
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, QString::fromUtf8(c.box), c.icon));

    std::vector<std::string> expected{stateRead(family.hasReplicas, c.literal)};
    if (*c.shrink) {
        expected.push_back(c.shrink);
        expected.push_back(usageRead(family.version, c.database)); // the usage, read again
    }
    EXPECT_EQ(batchesSince(before), expected);
    EXPECT_EQ(server->log().back()["outcome"], "ok");
    EXPECT_EQ(modelSeenElsewhere(*server, c.literal), c.modelAfter);
    EXPECT_EQ(form->Edit6->text(), QString(*c.shrink ? "1024 KB" : "8192 KB"));
}

INSTANTIATE_TEST_SUITE_P(E2e, ShrinkByModel, testing::ValuesIn(familyCases()), rows::name);

// The state read changes nothing, so when it fails its error is all: nothing else is sent, not
// even a read of the model.
class StateRead : public WindowAgainstServer {};

TEST_F(StateRead, AFailureIsAllTheOperatorGets)
{
    nlohmann::json json = catalogueFor(kFamilies[2]);
    // The session id, the list, the log files and their usage, then the state read.
    json["faults"]["drop_on_batch"] = 5;
    start(json);
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const size_t before = batches().size();
    EXPECT_TRUE(oneBox(pressOk(), Application::title(),
                       QStringLiteral("Unexpected EOF from the server."), QMessageBox::Critical));
    EXPECT_EQ(batchesSince(before),
              std::vector<std::string>{stateRead(kFamilies[2].hasReplicas, "N'my db'")});
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
}

// ---- Servers before 2008 --------------------------------------------------------------------

struct LegacyCase {
    const char* name;
    const char* version;
    bool ticked;
    const char* batch;
};

class LegacyServers : public WindowAgainstServer, public testing::WithParamInterface<LegacyCase> {};

// 2000 and 2005 truncate with BACKUP LOG as they always did: one batch, no state read, and the
// success box says nothing of models.
TEST_P(LegacyServers, GetTheBatchOfBefore)
{
    start(catalogueOf({database("my db", {dataFile("d", "C:\\d.mdf"),
                                          logFile("my log", "C:\\l.ldf", 8192, 5000)})},
                      "", GetParam().version));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const size_t before = batches().size();
    if (GetParam().ticked) {
        gui::click(form->CheckBox1);
    }
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, QStringLiteral("Log文件收缩成功！"),
                             QMessageBox::Information));
    EXPECT_EQ(batchesSince(before),
              (std::vector<std::string>{GetParam().batch, usageRead(GetParam().version, "my db")}));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, LegacyServers,
    testing::Values(
        LegacyCase{
            "sql2000", "8.00.2039", false,
            "USE [my db]  BACKUP LOG [my db] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([my log], 1)"},
        LegacyCase{
            "sql2005", "9.00.5000.00", false,
            "USE [my db]  BACKUP LOG [my db] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([my log], 1)"},
        LegacyCase{"sql2005_ticked", "9.00.5000.00", true,
                   "USE [my db]  BACKUP LOG [my db] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([my log], "
                   "1)EXEC sp_dboption N'my db', 'trunc. log on chkpt.', 'TRUE' "}),
    rows::name);

// ---- What holds the log -----------------------------------------------------------------------

class HeldLog : public WindowAgainstServer, public testing::WithParamInterface<Family> {};

// An open transaction keeps its part of the log whatever the model: the file cannot reach the
// target, and the box says why and what to do, after what it says today.
TEST_P(HeldLog, TheNotReachedBoxNamesTheReasonAndItsAdvice)
{
    nlohmann::json json = catalogueFor(GetParam());
    nlohmann::json held =
        database("Northwind", {dataFile("Northwind", "C:\\Data\\nw.mdf"),
                               logFile("nw_log", "C:\\Data\\nw_log.ldf", 8192, 6000)});
    held["holds_log"] = "ACTIVE_TRANSACTION";
    json["databases"].push_back(held);
    start(json);
    ASSERT_TRUE(chooseDatabase(QStringLiteral("Northwind")).empty());
    EXPECT_TRUE(oneBox(
        pressOk(), kCaption,
        QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB\n"
                       "Cannot shrink log file 2 (nw_log) because the logical log file located at "
                       "the end of the file is in use.\n"
                       "日志无法截断的原因：ACTIVE_TRANSACTION，请用DBCC OPENTRAN找出未结束的事务并"
                       "将其结束。"),
        QMessageBox::Warning));
    EXPECT_EQ(modelSeenElsewhere(*server, "N'Northwind'"), "FULL");
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("6000 KB"));
}

INSTANTIATE_TEST_SUITE_P(E2e, HeldLog, testing::ValuesIn(kFamilies), rows::name);

// ---- Failures after the switch -----------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* faults; // JSON
    bool ticked;
    bool byOperator;  // logged in as a login without rights in the database
    const char* mark; // what the batch log says of the shrink batch: "cancelled", "dropped"
    int firstError;   // or the first error the server raised in it
    const char* box;  // the error box, captioned with the program's title
    bool setBack;     // the model is set back
    const char* modelAfter;
};

// One per kind of failure; the procedure's table (tests/workflow) holds every case of each. The
// shrink batch has no time-out from 2008 on: its cancel is the operator's (LongWorkTest.cpp).
// clang-format off
const FailureCase kFailures[] = {
    // The model is read again over a new connection after the drop.
    {"link_drops_at_the_checkpoint", R"({"checkpoint_delay_s": 1, "checkpoint_drops": true})",
     false, false, "dropped", 0, "Unexpected EOF from the server.\n恢复模式已还原为FULL。", true,
     "FULL"},
    // The server refuses every statement with two errors, the reason (5011) and the failure
    // (5069), which the driver hands over the failure first, by its severity; the box tells
    // both. The model never changed.
    {"login_does_not_own_the_database", "{}", false, true,
     nullptr, 5011, "ALTER DATABASE statement failed.\nUser does not have permission to alter "
     "database 'my db', the database does not exist, or the database is not in a state that "
     "allows access checks.", false, "FULL"},
};
// clang-format on

class FailureAfterSwitch : public WindowAgainstServer,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureAfterSwitch, TheModelIsReadAgainSetBackAndTheBoxSaysWhatIsTrue)
{
    const FailureCase& c = GetParam();
    const Family& family = kFamilies[2];
    nlohmann::json json = catalogueFor(family);
    json["faults"] = nlohmann::json::parse(c.faults);
    start(json);
    if (c.byOperator) {
        retype(form->Edit2, QStringLiteral("operator"));
        retype(form->Edit3, QStringLiteral("Operator#1"));
    }
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    if (c.ticked) {
        gui::click(form->CheckBox1);
    }
    const size_t before = batches().size();
    EXPECT_TRUE(
        oneBox(pressOk(), Application::title(), QString::fromUtf8(c.box), QMessageBox::Critical));

    const std::string shrink =
        "USE [my db]  ALTER DATABASE [my db] SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE ([my "
        "log], 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'my db'" +
        std::string(c.ticked ? "" : " ALTER DATABASE [my db] SET RECOVERY FULL");
    std::vector<std::string> expected{stateRead(family.hasReplicas, "N'my db'"), shrink};
    if (c.mark && std::string(c.mark) == "dropped") {
        expected.push_back("SELECT @@SPID"); // the new connection's session id
    }
    expected.push_back("SELECT recovery_model_desc FROM sys.databases WHERE name = N'my db'");
    if (c.setBack) {
        expected.push_back("ALTER DATABASE [my db] SET RECOVERY FULL");
    }
    expected.push_back(usageRead(family.version, "my db")); // the usage, read again
    EXPECT_EQ(batchesSince(before), expected);
    for (const nlohmann::json& entry : server->log()) {
        if (entry.value("sql", "") == shrink) {
            if (c.mark) {
                EXPECT_EQ(entry.value(c.mark, false), true) << entry.dump();
            } else {
                ASSERT_FALSE(entry["errors"].empty());
                EXPECT_EQ(entry["errors"][0], c.firstError) << entry.dump();
            }
        }
    }
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), c.modelAfter);

    // The window works on: the database's log files are listed again.
    EXPECT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    EXPECT_EQ(items(form->ComboBox2), QStringList{QStringLiteral("my log")});
}

INSTANTIATE_TEST_SUITE_P(E2e, FailureAfterSwitch, testing::ValuesIn(kFailures), rows::name);

} // namespace
} // namespace e2e
