// The running server through the real FreeTDS clients: the ODBC driver (wide calls,
// ClientCharset=UTF-8) and tsql. What the driver reports is what the tool will see against a
// real server of the same generation.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "testserver/Command.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using nlohmann::json;
using probe::Rc;

namespace {

// Returns the demo catalogue as JSON text with its "version" replaced and each key of faults
// copied into its "faults" object, replacing any key of the same name. With the default empty
// object, the catalogue's own faults are left as they are. Each test chooses the server's
// behaviour through these two settings.
std::string demoWith(const std::string& version, const json& faults = json::object())
{
    json j = json::parse(TestServer::catalogue("demo"));
    j["version"] = version;
    for (auto it = faults.begin(); it != faults.end(); ++it)
        j["faults"][it.key()] = it.value();
    return j.dump();
}

// Returns the first diagnostic whose native error number equals native, or nullptr when none does,
// so callers assert on the pointer before reading it. The pointer points into diags and is valid
// only while that vector lives.
const probe::Diagnostic* find(const std::vector<probe::Diagnostic>& diags, int native)
{
    for (const auto& d : diags)
        if (d.native == native)
            return &d;
    return nullptr;
}

// Joins every diagnostic as a "state/native text" line. It is used only in assertion messages, so
// a failed connect shows what the driver said.
std::string text(const std::vector<probe::Diagnostic>& diags)
{
    std::string out;
    for (const auto& d : diags)
        out += d.state + "/" + std::to_string(d.native) + " " + d.text + "\n";
    return out;
}

// Quotes a name as a bracketed identifier, doubling each closing bracket: a]b becomes [a]]b]. The
// odd test name's "]]" becomes "]]]]" inside the outer brackets.
std::string bracketed(const std::string& name)
{
    std::string out = "[";
    for (char c : name)
        out += c == ']' ? std::string("]]") : std::string(1, c);
    return out + "]";
}

// The batch is sent exactly as this string, and the batch log is later compared to it byte for
// byte, so its spacing is part of what the tests expect.
const std::string kToolBatch = "USE [pubs]  BACKUP LOG [pubs] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                               "([pubs_log], 0)EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', "
                               "'TRUE' ";

} // namespace

// Logs in with a password, then searches the batch log to check that the password text appears
// nowhere. The version is the zero-padded form the driver reports for the demo catalogue.
TEST(OdbcLogin, SucceedsQuietlyWithTheServersVersionAndNoPasswordInTheLog)
{
    TestServer server(TestServer::catalogue("demo"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1")), Rc::Success);
    EXPECT_EQ(c.dbmsVersion(), "08.00.2039");
    const auto logins = server.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["login"], "dba");
    EXPECT_EQ(logins[0]["ok"], true);
    // Each entry is serialised whole before the search, so the password would be caught in any
    // field, not only in a named one.
    for (const json& e : server.log())
        EXPECT_EQ(e.dump().find("Secret#1"), std::string::npos);
}

using rows::PrintTo;

// One failing login case. The name labels the test instance through rows::name, and natives lists
// each native error that must appear among the connect diagnostics.
struct LoginFailure {
    const char* name;
    const char* user;
    const char* password;
    const char* database;
    std::vector<int> natives;
};

class OdbcLoginFailure : public testing::TestWithParam<LoginFailure> {};

TEST_P(OdbcLoginFailure, IsError18456AndLogged)
{
    const LoginFailure& f = GetParam();
    TestServer server(demoWith("9.00.5000.00"));
    probe::Connection c;
    EXPECT_EQ(c.connect(probe::connectionString(server.port(), f.user, f.password, f.database)),
              Rc::Error);
    // Each expected native is checked on its own, so a missing one is reported by its number.
    for (int n : f.natives)
        EXPECT_NE(find(c.connectDiagnostics(), n), nullptr) << n;
    const probe::Diagnostic* d = find(c.connectDiagnostics(), 18456);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, "42000");
    // The message carries the login exactly as it was given, so the unknown user case expects
    // 'nobody' in the text.
    EXPECT_EQ(d->text, std::string("[FreeTDS][SQL Server]Login failed for user '") + f.user + "'.");
    const auto logins = server.logins();
    // Whatever the cause, exactly one login attempt is recorded, and it is marked as not ok.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["ok"], false);
}

// The unknown database case expects 4060 as well as 18456: its login exists with an empty
// password, and only the database named in the connection string is missing.
INSTANTIATE_TEST_SUITE_P(
    Client, OdbcLoginFailure,
    testing::Values(LoginFailure{"WrongPassword", "dba", "secret#1", "", {18456}},
                    LoginFailure{"UnknownUser", "nobody", "", "", {18456}},
                    LoginFailure{"UnknownDatabase", "sa", "", "nosuch", {4060, 18456}}),
    rows::name);

// Adds a database whose name holds an apostrophe, brackets and double quotes. The test then checks
// that the name lists unchanged from master and can be entered through bracketed quoting.
TEST(OdbcDatabases, NamesRoundTripAndEachCanBeUsed)
{
    json j = json::parse(TestServer::catalogue("demo"));
    j["databases"].push_back(
        {{"name", "it's [odd]] \"name\""}, {"files", {{{"name", "odd"}, {"size_kb", 1024}}}}});
    TestServer server(j.dump());
    probe::Connection c;
    // The database is requested as PUBS, yet DB_NAME reports pubs: the name is matched without
    // regard to case and reported as the catalogue stores it.
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "", "PUBS")), Rc::Success)
        << text(c.connectDiagnostics()) << server.errorOutput();

    EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{"pubs"});
    // As in 2000, sysdatabases lives in master only.
    const auto outside = c.run("select name from sysdatabases ");
    ASSERT_EQ(outside.at(0).rc, Rc::Error);
    EXPECT_EQ(outside[0].diagnostics.at(0).text,
              "[FreeTDS][SQL Server]Invalid object name 'sysdatabases'.");

    // Qualified through master, the same query succeeds from pubs. It must return one step whose
    // single column is SQL_WVARCHAR (-9).
    const auto steps = c.run("select name from master..sysdatabases");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rc, Rc::Success);
    ASSERT_EQ(steps[0].columnTypes, std::vector<int>{-9});
    std::vector<std::string> names;
    for (const auto& row : steps[0].rows)
        names.push_back(*row.at(0));
    std::vector<std::string> expected;
    for (const json& d : j["databases"])
        expected.push_back(d["name"]);
    // The names come back in catalogue order, with the appended odd name last.
    EXPECT_EQ(names, expected);

    for (const std::string& name : expected) {
        // Each USE shares a batch with sp_helpfile. Step 0 is the USE, which answers
        // SQL_SUCCESS_WITH_INFO with native 5701 and a row count of -1. Step 1 is the file list.
        const auto use = c.run("USE " + bracketed(name) + "  EXEC sp_helpfile ");
        ASSERT_GE(use.size(), 2u) << name;
        EXPECT_EQ(use[0].rc, Rc::SuccessWithInfo) << name;
        EXPECT_EQ(use[0].rowCount, -1);
        EXPECT_TRUE(use[0].hasNative(5701)) << use[0].allText();
        EXPECT_EQ(use[1].columnNames.at(0), "name") << name;
        // After each batch, the connection stays in the database its USE chose.
        EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{name});
    }
    // Index 0 is the first SELECT DB_NAME(), so index 1 is the failed unqualified query. It is
    // recorded with its trailing space intact.
    EXPECT_EQ(server.batches().at(1), "select name from sysdatabases ");
}

TEST(OdbcHelpfile, IsBlankPaddedNcharIn2000AndSysnameLater)
{
    // Runs the same check against a 2000-style version string and a later one; only the name
    // column's type and width are meant to differ.
    for (const char* version : {"8.00.2039", "9.00.5000.00"}) {
        TestServer server(demoWith(version));
        probe::Connection c;
        ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
        const auto steps = c.run("USE Sales  EXEC sp_helpfile ");
        ASSERT_GE(steps.size(), 2u);
        const probe::Step& files = steps[1];
        // Only the first character separates the cases: "8.00.2039" counts as 2000 and
        // "9.00.5000.00" as later.
        const bool is2000 = version[0] == '8';
        // In these ODBC codes, -8 is SQL_WCHAR, -9 is SQL_WVARCHAR, 5 is SQL_SMALLINT and 12 is
        // SQL_VARCHAR.
        EXPECT_EQ(files.columnTypes,
                  (std::vector<int>{is2000 ? -8 : -9, 5, -8, -9, -9, -9, -9, 12}));
        ASSERT_EQ(files.rows.size(), 3u);
        const std::string name = *files.rows[1][0];
        EXPECT_EQ(name.rfind("Sales_Log", 0), 0u);
        // Under 2000 the name is a fixed-width wide char column, so "Sales_Log" comes back
        // blank-padded to 128 characters; later it is its own 9. The rfind(…, 0) call checks the
        // prefix in either case.
        EXPECT_EQ(name.size(), is2000 ? 128u : 9u);
        // The filename column is SQL_WCHAR in both versions, so its value always reads padded to
        // 260.
        EXPECT_EQ(files.rows[1][2]->size(), 260u);
        EXPECT_FALSE(files.rows[1][3].has_value()) << "a log file has no filegroup";
        EXPECT_EQ(*files.rows[2][4], "1048576 KB");
        EXPECT_EQ(*files.rows[2][5], "4194304 KB");
        EXPECT_EQ(*files.rows[2][6], "102400 KB");
        EXPECT_EQ(*files.rows[2][7], "log only");
    }
}

// Sends the tool's batch on one connection, then reads the log file's new size from a second
// connection opened afterwards.
TEST(OdbcShrink, ResultsComeAsTheDriverShowsThemAndTheSizeShowsOnTheNextConnection)
{
    TestServer server(TestServer::catalogue("demo"));
    probe::Connection a;
    ASSERT_EQ(a.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto steps = a.run(kToolBatch);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0].rc, Rc::SuccessWithInfo);
    EXPECT_TRUE(steps[0].hasNative(5701));
    // Each index records the last step showing its sign: a row set for the shrink, native 2528,
    // native 15443. A value of -1 means the sign was never seen.
    int shrinkStep = -1, completedStep = -1, dboptionStep = -1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // No step may fail outright, though informational diagnostics are allowed on any of them.
        EXPECT_NE(steps[i].rc, Rc::Error) << steps[i].allText();
        if (!steps[i].columnNames.empty())
            shrinkStep = static_cast<int>(i);
        if (steps[i].hasNative(2528))
            completedStep = static_cast<int>(i);
        if (steps[i].hasNative(15443))
            dboptionStep = static_cast<int>(i);
    }
    ASSERT_GE(shrinkStep, 0);
    const probe::Step& shrink = steps[static_cast<std::size_t>(shrinkStep)];
    EXPECT_EQ(shrink.columnNames,
              (std::vector<std::string>{"DbId", "FileId", "CurrentSize", "MinimumSize", "UsedPages",
                                        "EstimatedPages"}));
    EXPECT_EQ(shrink.columnTypes, (std::vector<int>{5, 5, 4, 4, 4, 4}));
    const probe::Diagnostic* cannot = find(shrink.diagnostics, 9008);
    // The 9008 warning is attached to the step that opens the shrink's row set, not to a step of
    // its own, and carries SQLSTATE 01000.
    ASSERT_NE(cannot, nullptr) << "arrives with the call that opens the row set";
    EXPECT_EQ(cannot->state, "01000");
    EXPECT_EQ(cannot->text, "[FreeTDS][SQL Server]Cannot shrink log file 2 (pubs_log) because all "
                            "logical log files are in use.");
    // CurrentSize is in 8 KB pages: 64 pages here is the 512 KB the second connection sees.
    EXPECT_EQ(*shrink.rows.at(0).at(2), "64");
    // The completion message follows the row set, and the dboption message follows that, keeping
    // the batch's order.
    EXPECT_GT(completedStep, shrinkStep);
    EXPECT_GT(dboptionStep, completedStep);

    probe::Connection b;
    ASSERT_EQ(b.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto files = b.run("USE [pubs]  EXEC sp_helpfile ");
    ASSERT_GE(files.size(), 2u);
    // Row 1, column 4 is the log file's size as seen by a fresh connection, so the shrink is kept
    // by the server and not by a's session.
    EXPECT_EQ(*files[1].rows.at(1).at(4), "512 KB");
    // The demo catalogue has no catalog views, so this query fails; its native 208 becomes the
    // last log entry.
    const auto model = b.run("SELECT recovery_model_desc FROM sys.databases WHERE name = N'pubs'");
    EXPECT_EQ(model.at(0).rc, Rc::Error) << "2000 has no catalog views";

    const auto log = server.log();
    // Five entries, with the batches at 1, 3 and 4; the other two fall before each connection's
    // first batch.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1]["sql"], kToolBatch);
    EXPECT_EQ(log[1]["db_before"], "master");
    EXPECT_EQ(log[1]["outcome"], "ok");
    // a left its session in pubs, yet b's batch starts in master, because the current database
    // belongs to each connection.
    EXPECT_EQ(log[3]["db_before"], "master") << "each connection starts in its own database";
    EXPECT_EQ(log[4]["errors"], json::array({208}));
}

// Under this version the whole batch is refused before anything runs. Not even the leading USE
// takes effect, so DB_NAME still answers master.
TEST(OdbcErrors, TruncateOnlyFrom2008RejectsTheWholeBatch)
{
    TestServer server(demoWith("10.50.6000.34"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto steps = c.run(kToolBatch);
    ASSERT_EQ(steps.at(0).rc, Rc::Error);
    const probe::Diagnostic* d = find(steps[0].diagnostics, 155);
    ASSERT_NE(d, nullptr) << steps[0].allText();
    EXPECT_EQ(d->text, "[FreeTDS][SQL Server]'TRUNCATE_ONLY' is not a recognized BACKUP option.");
    EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{"master"});
    const auto log = server.log();
    EXPECT_EQ(log.at(1)["outcome"], "error");
    // The failed batch records exactly one error native.
    EXPECT_EQ(log.at(1)["errors"], json::array({155}));
}

// Here the USE runs, the missing procedure fails at its own step, and the SELECT after it still
// answers pubs: three steps in all.
TEST(OdbcErrors, DboptionFrom2012IsARunTimeErrorAfterTheUse)
{
    TestServer server(demoWith("11.0.7001.0"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto steps = c.run("USE [pubs]  EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', 'TRUE' "
                             "SELECT DB_NAME()");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].rc, Rc::SuccessWithInfo);
    EXPECT_EQ(steps[1].rc, Rc::Error);
    const probe::Diagnostic* d = find(steps[1].diagnostics, 2812);
    ASSERT_NE(d, nullptr) << steps[1].allText();
    EXPECT_EQ(d->text, "[FreeTDS][SQL Server]Could not find stored procedure 'sp_dboption'.");
    EXPECT_EQ(*steps[2].rows.at(0).at(0), "pubs") << "the batch goes on after the error";
}

TEST(OdbcFaults, QueryTimeoutCancelsADelayedBatchAndTheConnectionStaysUsable)
{
    // The fault holds every batch for 60 s, while run is given a 1 s query timeout as its second
    // argument.
    TestServer server(demoWith("9.00.5000.00", {{"batch_delay_s", 60}}));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    // The query runs twice, to show the first cancel left the connection usable. The driver must
    // report the HYT00 timeout and never the 08S01 link failure.
    for (int i = 0; i < 2; ++i) {
        const auto steps = c.run("select name from sysdatabases ", 1);
        ASSERT_EQ(steps.at(0).rc, Rc::Error);
        EXPECT_NE(steps[0].allText().find("HYT00"), std::string::npos) << steps[0].allText();
        EXPECT_EQ(steps[0].allText().find("08S01"), std::string::npos) << steps[0].allText();
    }
    const auto log = server.log();
    // Three entries: the batches at 1 and 2 are each marked cancelled.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1]["cancelled"], true);
    EXPECT_EQ(log[2]["cancelled"], true);
}

TEST(OdbcFaults, DropOnBatchClosesThatConnectionOnly)
{
    // With drop_on_batch at 2, the connection is dropped on its second batch: SELECT 1 passes, and
    // the next query fails.
    TestServer server(demoWith("8.00.2039", {{"drop_on_batch", 2}}));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    EXPECT_EQ(c.run("SELECT 1").at(0).rc, Rc::Success);
    const auto dropped = c.run("select name from sysdatabases ");
    EXPECT_EQ(dropped.at(0).rc, Rc::Error);
    probe::Connection again;
    // A new connection is unaffected and lists the catalogue's ten databases.
    ASSERT_EQ(again.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    EXPECT_EQ(again.column("select name from sysdatabases ").size(), 10u);
    const auto log = server.log();
    // The dropped batch, at index 2, is still logged with its SQL.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2]["dropped"], true);
    EXPECT_EQ(log[2]["sql"], "select name from sysdatabases ");
}

TEST(OdbcFaults, ListQueryFailsOnceThenWorks)
{
    // With fail_list_query at 1, the first list query fails with 229. The identical second query
    // on the same connection then returns all ten names.
    TestServer server(demoWith("8.00.2039", {{"fail_list_query", 1}}));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto failed = c.run("select name from sysdatabases ");
    ASSERT_EQ(failed.at(0).rc, Rc::Error);
    const probe::Diagnostic* d = find(failed[0].diagnostics, 229);
    ASSERT_NE(d, nullptr) << failed[0].allText();
    EXPECT_EQ(d->text, "[FreeTDS][SQL Server]SELECT permission denied on object 'sysdatabases', "
                       "database 'master', owner 'dbo'.");
    EXPECT_EQ(c.column("select name from sysdatabases ").size(), 10u);
}

TEST(OdbcFaults, LoginDelayRunsIntoTheLoginTimeout)
{
    // The login is held for 5 s against a 1 s login timeout passed to connect. Any HYT00 among the
    // connect diagnostics counts as the timeout.
    TestServer server(demoWith("8.00.2039", {{"login_delay_s", 5}}));
    probe::Connection c;
    EXPECT_EQ(c.connect(probe::connectionString(server.port(), "sa", ""), 1), Rc::Error);
    bool timeout = false;
    for (const auto& d : c.connectDiagnostics())
        timeout = timeout || d.state == "HYT00";
    EXPECT_TRUE(timeout);
}

// tsql reads batches separated by "go" lines and ends at "quit", so one call runs all three
// batches.
TEST(Tsql, ListsDatabasesAndReportsAFailedLogin)
{
    TestServer server(TestServer::catalogue("demo"));
    const std::string out = command::tsql(
        server.port(), "sa", "",
        "select name from sysdatabases\ngo\nUSE [Web Shop]\ngo\nUSE web-shop\ngo\nquit\n");
    // A non-ASCII database name must come through tsql unchanged.
    EXPECT_NE(out.find("销售数据"), std::string::npos) << out;
    EXPECT_NE(out.find("(10 rows affected)"), std::string::npos) << out;
    // The bracketed name with a space enters the database, while the unbracketed web-shop fails to
    // parse at its hyphen.
    EXPECT_NE(out.find("Incorrect syntax near '-'."), std::string::npos) << out;
    const std::string failed = command::tsql(server.port(), "sa", "wrong", "quit\n");
    EXPECT_NE(failed.find("Login failed for user 'sa'."), std::string::npos) << failed;
    // Both tsql runs are recorded as logins: the one that succeeded and the one that failed.
    EXPECT_EQ(server.logins().size(), 2u);
}

TEST(OdbcTypes, UniqueIdentifierAndTinyIntReadByTheDriver)
{
    // A catalogue built inline with two databases, one in availability group AG1, so that its
    // replica_id is set while master's is NULL.
    const json j = {
        {"version", "13.0.5026.0"},
        {"databases", {{{"name", "master"}}, {{"name", "InAg"}, {"availability_group", "AG1"}}}}};
    TestServer server(j.dump());
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success)
        << text(c.connectDiagnostics()) << server.errorOutput();

    const auto steps = c.run("SELECT replica_id, name FROM sys.databases ORDER BY name");
    ASSERT_EQ(steps.at(0).rc, Rc::Success) << steps[0].allText();
    EXPECT_EQ(steps[0].columnTypes, (std::vector<int>{-11, -9})); // SQL_GUID, SQL_WVARCHAR
    ASSERT_EQ(steps[0].rows.size(), 2u);
    // The expected GUID text comes from running the same query directly through executeBatch, on a
    // catalogue built from the same JSON. The test thus compares the driver's reading with the
    // engine's own value instead of a fixed literal.
    testserver::Catalogue cat = testserver::Catalogue::fromJson(j);
    testserver::SessionSettings session;
    const testserver::BatchResult direct = testserver::executeBatch(
        "SELECT replica_id FROM sys.databases WHERE name = N'InAg'", cat, session);
    // The first item of the batch result must be a RowSet, and its first cell must hold a string.
    const auto& served = std::get<testserver::RowSet>(direct.items.at(0)).rows.at(0).at(0);
    ASSERT_TRUE(steps[0].rows[0].at(0).has_value());
    EXPECT_EQ(*steps[0].rows[0][0], std::get<std::string>(served)) << "the GUID's byte order";
    // ORDER BY name puts InAg first and master second.
    EXPECT_FALSE(steps[0].rows[1].at(0).has_value()) << "master is in no availability group";

    // An int inside sql_variant (SERVERPROPERTY('EngineEdition')) is left out: read into a
    // character buffer, the driver answers SQL_SUCCESS_WITH_INFO on every call. tsql shows it.
    const auto precision = c.run("SELECT @@MAX_PRECISION");
    ASSERT_EQ(precision.at(0).rc, Rc::Success) << precision[0].allText();
    EXPECT_EQ(precision[0].columnTypes.at(0), -6); // SQL_TINYINT
    // The optional cell is compared directly with "38", so a NULL would fail here.
    EXPECT_EQ(precision[0].rows.at(0).at(0), "38");
    const std::string out = command::tsql(server.port(), "sa", "",
                                          "SELECT SERVERPROPERTY('EngineEdition'), "
                                          "SERVERPROPERTY('ProductMajorVersion')\ngo\nquit\n");
    // tsql prints columns separated by tabs, one row per line, so the two values must appear as 2
    // and 13 on a line of their own.
    EXPECT_NE(out.find("\n2\t13\n"), std::string::npos) << "2016 Standard: " << out;
}

TEST(OdbcFaults, QueryTimeoutDuringADelayedCheckpointEndsTheBatchThere)
{
    // The checkpoint is held for 30 s, while run is given a 1 s timeout.
    TestServer server(demoWith("16.0", {{"checkpoint_delay_s", 30}}));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    // Of the four statements, the first ALTER and the USE complete. The timeout falls in the
    // CHECKPOINT, so the second ALTER never runs.
    const auto steps = c.run("ALTER DATABASE pubs SET RECOVERY SIMPLE USE pubs CHECKPOINT "
                             "ALTER DATABASE pubs SET RECOVERY FULL",
                             1);
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().allText().find("HYT00"), std::string::npos) << steps.back().allText();
    EXPECT_EQ(steps.back().allText().find("08S01"), std::string::npos) << steps.back().allText();

    // The switch before the checkpoint stays; the one after it never ran. The connection works.
    EXPECT_EQ(c.column("SELECT recovery_model_desc FROM sys.databases WHERE name = N'pubs'"),
              std::vector<std::string>{"SIMPLE"});
    EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{"pubs"});
    const auto log = server.log();
    // Four entries: the cancelled batch at 1, then the two queries that follow. The first of those
    // has no cancelled key at all, rather than a false one.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1]["cancelled"], true);
    EXPECT_FALSE(log[2].contains("cancelled"));
}

TEST(OdbcFaults, ACheckpointThatDropsTheConnectionKeepsWhatRanBefore)
{
    // The checkpoint waits 1 s and then drops the connection, with no query timeout set. The last
    // step therefore carries native 20017 instead of HYT00.
    TestServer server(demoWith("16.0", {{"checkpoint_delay_s", 1}, {"checkpoint_drops", true}}));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const auto steps = c.run("ALTER DATABASE pubs SET RECOVERY SIMPLE USE pubs CHECKPOINT "
                             "ALTER DATABASE pubs SET RECOVERY FULL");
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(steps.back().hasNative(20017)) << steps.back().allText();

    probe::Connection again;
    ASSERT_EQ(again.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    // A new connection still reads SIMPLE, so the change made before the drop survived it.
    EXPECT_EQ(again.column("SELECT recovery_model_desc FROM sys.databases WHERE name = N'pubs'"),
              std::vector<std::string>{"SIMPLE"});
    const auto log = server.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1]["dropped"], true);
}

// The tool's progress dialog: a second connection reads how far a long statement of the first
// has come, by the session id the first read with SELECT @@SPID.
TEST(OdbcRequests, ASlowShrinksProgressRisesOnAnotherConnectionForASysadminOnly)
{
    // The shrink takes 3 s. sa runs it, dba reads its progress, and operator lacks VIEW SERVER
    // STATE.
    TestServer server(demoWith("16.0", {{"shrink_seconds", 3}}));
    probe::Connection a, sysadmin, login;
    ASSERT_EQ(a.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    ASSERT_EQ(sysadmin.connect(probe::connectionString(server.port(), "dba", "Secret#1")),
              Rc::Success);
    ASSERT_EQ(login.connect(probe::connectionString(server.port(), "operator", "Operator#1")),
              Rc::Success);
    const auto spid = a.run("SELECT @@SPID");
    ASSERT_EQ(spid.at(0).columnTypes, std::vector<int>{5}) << "SQL_SMALLINT";
    const std::string session = spid[0].rows.at(0).at(0).value();
    const auto others = sysadmin.column("SELECT @@SPID");
    // Session ids here start at 51, and the two connections must not share one.
    EXPECT_GE(std::stoi(session), 51);
    EXPECT_NE(others, std::vector<std::string>{session}) << "each connection its own session";

    const std::string query =
        "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = " + session;
    std::vector<probe::Step> shrink;
    // The shrink runs on its own thread because run blocks until the batch ends. shrink is written
    // only there and read only after join.
    std::thread running([&] { shrink = a.run("USE [pubs] DBCC SHRINKFILE ([pubs_log], 1)"); });
    std::vector<std::string> first;
    // Polls every 50 ms, at most 40 times (about 2 s), until the shrink's request shows in the
    // view.
    for (int i = 0; i < 40 && first.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first = sysadmin.column(query);
    }
    // A second later, still within the shrink's 3 s, the percentage must have risen but not
    // reached 100.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> second = sysadmin.column(query);
    // The operator queries while the shrink is still running, so an empty answer means the row is
    // hidden, not gone.
    const std::vector<std::string> hidden = login.column(query);
    running.join();

    ASSERT_EQ(first.size(), 1u) << "the shrink never showed";
    ASSERT_EQ(second.size(), 1u);
    const double before = std::stod(first[0]), after = std::stod(second[0]);
    EXPECT_GE(before, 0);
    EXPECT_GT(after, before);
    EXPECT_LT(after, 100) << "read before the shrink's 3 s were over";
    EXPECT_TRUE(hidden.empty()) << "a login without VIEW SERVER STATE sees its own session only";
    bool shrunk = false;
    for (const probe::Step& s : shrink)
        shrunk = shrunk || (!s.columnNames.empty() && s.columnNames[0] == "DbId");
    EXPECT_TRUE(shrunk) << "the shrink ran to its end and answered its row";
    // After join the shrink has ended, so its request no longer appears even to the sysadmin.
    EXPECT_TRUE(sysadmin.column(query).empty()) << "the finished shrink left the view";
}

// One slow statement to cancel: fault names the catalogue fault that makes it last 3 s.
struct SlowCancel {
    const char* name;
    const char* fault;
    const char* statement; // run in pubs, followed by a USE that never runs
};

class OdbcSlowCancel : public testing::TestWithParam<SlowCancel> {};

TEST_P(OdbcSlowCancel, QueryTimeoutEndsTheBatchThereAndLeavesTheLogAsItWas)
{
    const SlowCancel& c = GetParam();
    // The named fault is set to 3 s, while the run below uses a 1 s timeout, so the cancel falls
    // inside the statement.
    json catalogue = json::parse(demoWith("16.0", {{c.fault, 3}}));
    // The backup directory is set so the backup case writes into a folder the server knows,
    // instead of being refused for its path.
    catalogue["backup_directory"] = "C:\\Backup"; // where the backup goes, a folder that exists
    TestServer server(catalogue.dump());
    probe::Connection conn;
    ASSERT_EQ(conn.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    // Reads DBCC SQLPERF(LOGSPACE) and formats the pubs row as size and percent used. A missing
    // row yields a fixed text, so the later comparison fails visibly.
    const auto logSpace = [&] {
        for (const probe::Step& s : conn.run("DBCC SQLPERF(LOGSPACE)"))
            for (const auto& row : s.rows)
                if (row.at(0) == "pubs")
                    return *row.at(1) + " MB, " + *row.at(2) + " % used";
        return std::string("no row for pubs");
    };
    const std::string before = logSpace();
    // The trailing USE [master] shows whether the batch went on after the cancelled statement.
    const std::string batch = std::string("USE [pubs] ") + c.statement + " USE [master]";
    const auto steps = conn.run(batch, 1);
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().allText().find("HYT00"), std::string::npos) << steps.back().allText();

    EXPECT_EQ(conn.column("SELECT DB_NAME()"), std::vector<std::string>{"pubs"})
        << "the USE before ran, the one after did not";
    // The log space is the same as before the batch, so the cancelled statement changed nothing.
    EXPECT_EQ(logSpace(), before);
    EXPECT_EQ(conn.column("SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'pubs'"),
              std::vector<std::string>{"LOG_BACKUP"});
    // The only request left in the view is this SELECT itself.
    EXPECT_EQ(conn.column("SELECT command FROM sys.dm_exec_requests"),
              std::vector<std::string>{"SELECT"})
        << "the cancelled statement left the view";
    bool logged = false;
    // Every log entry with exactly this SQL must be marked cancelled, and at least one such entry
    // must exist.
    for (const json& entry : server.log())
        if (entry.value("sql", "") == batch) {
            EXPECT_EQ(entry["cancelled"], true);
            logged = true;
        }
    EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Odbc, OdbcSlowCancel,
    testing::Values(SlowCancel{"Shrink", "shrink_seconds", "DBCC SHRINKFILE ([pubs_log], 0)"},
                    SlowCancel{"Backup", "backup_seconds",
                               "BACKUP LOG [pubs] TO DISK = N'C:\\Backup\\pubs.trn'"}),
    rows::name);

// The tool's state batch and its log backup through the driver: last_log_backup_lsn, a
// numeric(25,0) sent as NUMERICN, reads as the same digits; the backup's messages arrive as
// informational diagnostics and the batch log names the file. tsql reads the numeric too.
TEST(OdbcBackup, ReadsTheChainAndBacksUpTheLogToAFile)
{
    TestServer server(TestServer::catalogue("2022"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1")), Rc::Success)
        << text(c.connectDiagnostics()) << server.errorOutput();
    // Builds three SELECTs in one batch for a name already escaped for a string literal, which is
    // why O''Brien is passed with its quote doubled.
    auto state = [](const std::string& db) {
        return "SELECT recovery_model_desc, replica_id FROM sys.databases WHERE name = N'" + db +
               "' SELECT mirroring_guid FROM sys.database_mirroring WHERE database_id = DB_ID(N'" +
               db +
               "') SELECT last_log_backup_lsn FROM sys.database_recovery_status WHERE "
               "database_id = DB_ID(N'" +
               db + "')";
    };
    // Returns the step whose first column is last_log_backup_lsn. Otherwise it throws, with one
    // line per step giving its call, rc, diagnostics, column count and first column, so the
    // failure shows what came back instead.
    auto lsnStep = [](const std::vector<probe::Step>& steps) -> const probe::Step& {
        for (const probe::Step& s : steps)
            if (!s.columnNames.empty() && s.columnNames[0] == "last_log_backup_lsn")
                return s;
        std::string seen;
        for (const probe::Step& s : steps)
            seen += s.call + " " + probe::toString(s.rc) + " " + s.allText() +
                    " cols=" + std::to_string(s.columnNames.size()) +
                    (s.columnNames.empty() ? "" : " " + s.columnNames[0]) + "\n";
        throw std::runtime_error("no last_log_backup_lsn in\n" + seen);
    };
    const auto pubs = c.run(state("pubs"));
    const probe::Step& read = lsnStep(pubs);
    // The numeric must read as the same digits, with no decimal point or exponent.
    EXPECT_EQ(read.columnTypes, std::vector<int>{2}); // SQL_NUMERIC
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0].at(0), std::optional<std::string>("35000000010000001"));
    const auto obrien = c.run(state("O''Brien"));
    // A database with no full backup has a NULL LSN.
    EXPECT_FALSE(lsnStep(obrien).rows.at(0).at(0).has_value()) << "no full backup, no chain";

    const std::string path =
        "C:\\Program Files\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\MSSQL\\Backup\\pubs.trn";
    const auto backup = c.run("BACKUP LOG [pubs] TO DISK = N'" + path + "'");
    ASSERT_NE(backup.at(0).rc, Rc::Error) << backup[0].allText();
    std::string all;
    for (const probe::Step& s : backup)
        all += s.allText();
    EXPECT_NE(all.find("Processed 23424 pages for database 'pubs', file 'pubs_log' on file 1."),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("BACKUP LOG successfully processed 23424 pages"), std::string::npos);
    const json entry = server.log().back();
    ASSERT_TRUE(entry.contains("backup_files")) << entry.dump();
    EXPECT_EQ(entry["backup_files"][0]["path"], path);
    EXPECT_EQ(entry["backup_files"][0]["database"], "pubs");
    // 23424 pages of 8 KB each make 187392 KB; with 64 more, the log records 187456 KB.
    EXPECT_EQ(entry["backup_files"][0]["size_kb"], 23424 * 8 + 64);
    EXPECT_EQ(entry["backup_files"][0]["backups"], 1);

    // A path whose folder does not exist is refused, with both natives on the first step.
    const auto refused = c.run("BACKUP LOG [pubs] TO DISK = N'Z:\\nowhere\\pubs.trn'");
    EXPECT_EQ(refused.at(0).rc, Rc::Error);
    EXPECT_TRUE(refused[0].hasNative(3201) && refused[0].hasNative(3013)) << refused[0].allText();

    // After one log backup, tsql must read a different LSN: 35000000010800001 against
    // 35000000010000001 before it.
    const std::string out = command::tsql(server.port(), "sa", "",
                                          "SELECT last_log_backup_lsn FROM "
                                          "sys.database_recovery_status WHERE database_id = "
                                          "DB_ID(N'pubs')\ngo\nquit\n");
    EXPECT_NE(out.find("\n35000000010800001\n"), std::string::npos) << "one log backup on: " << out;
}
