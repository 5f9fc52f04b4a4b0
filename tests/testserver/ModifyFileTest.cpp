// ALTER DATABASE … MODIFY FILE: the VLFs a log's growth brings on each generation at the edges of
// the rule, the sizes every view then shows, FILEGROWTH as sp_helpfile and sys.database_files
// show it, the refusals that end their statement only, the faults of a full disk and of a slow
// growth, and the tool's growing batch through the FreeTDS ODBC driver and through tsql.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "testserver/Command.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;
using probe::Rc;

namespace {

using rows::PrintTo;

constexpr const char* k2000 = "8.00.2039";
constexpr const char* k2012 = "11.0.3156.0";
constexpr const char* k2016 = "13.0.5026.0"; // SP2: DBCC LOGINFO and sys.dm_db_log_info
constexpr const char* k2022 = "16.0.4085.2";
constexpr const char* kAzureSqlDatabase = "azure-sqldb"; // engine edition 5
constexpr const char* kManagedInstance = "azure-mi";     // engine edition 8

constexpr std::int64_t kMb = 1024;

// A server of `version` with the database Orders (owned by operator) whose log Orders_log has
// the given fields; sa is sysadmin, stranger owns nothing.
json serverJson(const std::string& version, const json& logFields = json::object(),
                const json& faults = json::object())
{
    json log = {{"name", "Orders_log"},
                {"filename", "E:\\Orders_log.ldf"},
                {"type", "log"},
                {"size_kb", 10 * kMb}};
    log.update(logFields);
    json j = {
        {"logins", {{{"name", "sa"}}, {{"name", "operator"}}, {{"name", "stranger"}}}},
        {"databases",
         {{{"name", "master"}, {"recovery", "SIMPLE"}},
          {{"name", "Orders"},
           {"owners", {"operator"}},
           {"files",
            {{{"name", "Orders"}, {"filename", "D:\\Orders.mdf"}, {"size_kb", 4096}}, log}}}}},
        {"faults", faults}};
    if (version == kAzureSqlDatabase || version == kManagedInstance)
        j["engine_edition"] = version == kAzureSqlDatabase ? 5 : 8;
    else
        j["version"] = version;
    return j;
}

BatchResult run(Catalogue& c, const std::string& sql, const std::string& login = "sa",
                const WaitFunction& wait = {})
{
    SessionSettings session;
    session.user = login;
    session.database = "Orders";
    return executeBatch(sql, c, session, wait);
}

const DbFile& logOf(Catalogue& c)
{
    return c.findDatabase("Orders")->files.at(1);
}

std::string growTo(std::int64_t mb, const std::string& database = "Orders")
{
    return "ALTER DATABASE [" + database +
           "] MODIFY FILE (NAME = N'Orders_log', SIZE = " + std::to_string(mb) + " MB)";
}

// The VLFs of the log as DBCC LOGINFO lists them: size, offset (KB), FSeqNo and Status.
struct VlfRow {
    std::int64_t sizeKb, offsetKb, seqNo, status;
};

std::vector<VlfRow> logInfo(Catalogue& c)
{
    const BatchResult r = run(c, "DBCC LOGINFO WITH NO_INFOMSGS");
    EXPECT_TRUE(r.errorNumbers().empty());
    std::vector<VlfRow> out;
    if (r.rowSets().empty())
        return out;
    const RowSet& rs = *r.rowSets().front();
    const std::size_t skip = rs.columns.size() == 8 ? 1 : 0; // RecoveryUnitId from 2012
    for (const auto& row : rs.rows) {
        auto n = [&](std::size_t i) { return std::get<std::int64_t>(row.at(skip + i)); };
        out.push_back({n(1) / 1024, n(2) / 1024, n(3), n(4)});
    }
    return out;
}

const Message* firstError(const BatchResult& r)
{
    for (const Message* m : r.messages())
        if (m->severity > 10)
            return m;
    return nullptr;
}

} // namespace

// ---- The VLFs of one growth, at each edge of the rule -----------------------------------------

struct GrowthCase {
    const char* name;
    const char* version;
    std::int64_t fromMb; // the log's size before
    std::int64_t toMb;   // SIZE
    std::size_t added;   // VLFs the growth brings
};

class GrowthVlfs : public testing::TestWithParam<GrowthCase> {};

// The new VLFs follow the old ones, never used and inactive, whole pages that make up the
// growth exactly; every view of the file's size follows.
TEST_P(GrowthVlfs, FollowTheRuleOfTheGeneration)
{
    const GrowthCase& g = GetParam();
    Catalogue c = Catalogue::fromJson(serverJson(g.version, {{"size_kb", g.fromMb * kMb}}));
    const std::vector<VlfRow> before = logInfo(c);
    const BatchResult r = run(c, growTo(g.toMb));
    ASSERT_TRUE(r.errorNumbers().empty()) << (firstError(r) ? firstError(r)->text : "");
    const std::vector<VlfRow> after = logInfo(c);
    ASSERT_EQ(after.size(), before.size() + g.added);
    std::int64_t offset = before.back().offsetKb + before.back().sizeKb, total = 0;
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        EXPECT_EQ(after[i].offsetKb, offset) << "VLF " << i;
        EXPECT_EQ(after[i].sizeKb % 8, 0) << "VLF " << i;
        EXPECT_EQ(after[i].seqNo, 0) << "VLF " << i;
        EXPECT_EQ(after[i].status, 0) << "VLF " << i;
        offset += after[i].sizeKb;
        total += after[i].sizeKb;
    }
    EXPECT_EQ(total, (g.toMb - g.fromMb) * kMb);
    EXPECT_EQ(logOf(c).sizeKb, g.toMb * kMb);

    const std::string version = g.version;
    if (version != k2000 && version != k2012) {
        const BatchResult view = run(c, "SELECT vlf_size_mb FROM sys.dm_db_log_info(DB_ID())");
        ASSERT_EQ(view.rowSets().size(), 1u);
        EXPECT_EQ(view.rowSets()[0]->rows.size(), after.size());
    }
    if (version != k2000) {
        const BatchResult files =
            run(c, "SELECT size FROM sys.database_files WHERE type_desc = N'LOG'");
        ASSERT_EQ(files.rowSets().size(), 1u);
        EXPECT_EQ(files.rowSets()[0]->rows.at(0).at(0), Value{g.toMb * kMb / 8});
    }
    const BatchResult help = run(c, "EXEC sp_helpfile N'Orders_log'");
    ASSERT_EQ(help.rowSets().size(), 1u);
    EXPECT_EQ(help.rowSets()[0]->rows.at(0).at(4), Value{std::to_string(g.toMb * kMb) + " KB"});
}

// From 10 MB, where an eighth of the file never decides: 64 MB is the last small growth and
// 1 GB the last middle one. From 8 GB a growth of exactly an eighth is not below one.
INSTANTIATE_TEST_SUITE_P(
    ModifyFile, GrowthVlfs,
    testing::Values(GrowthCase{"Sql2000Exactly64Mb", k2000, 10, 74, 4},
                    GrowthCase{"Sql2000Above64Mb", k2000, 10, 75, 8},
                    GrowthCase{"Sql2000Exactly1Gb", k2000, 10, 1034, 8},
                    GrowthCase{"Sql2000Above1Gb", k2000, 10, 1035, 16},
                    GrowthCase{"Sql2000BelowAnEighthHasNoRule", k2000, 8192, 8192 + 1023, 8},
                    GrowthCase{"Sql2012Exactly64Mb", k2012, 10, 74, 4},
                    GrowthCase{"Sql2012Above1Gb", k2012, 10, 1035, 16},
                    GrowthCase{"Sql2012BelowAnEighthHasNoRule", k2012, 8192, 8192 + 1023, 8},
                    GrowthCase{"Sql2016Exactly64Mb", k2016, 10, 74, 4},
                    GrowthCase{"Sql2016Above64Mb", k2016, 10, 75, 8},
                    GrowthCase{"Sql2016Exactly1Gb", k2016, 10, 1034, 8},
                    GrowthCase{"Sql2016Above1Gb", k2016, 10, 1035, 16},
                    GrowthCase{"Sql2016ExactlyAnEighth", k2016, 8192, 8192 + 1024, 8},
                    GrowthCase{"Sql2016BelowAnEighth", k2016, 8192, 8192 + 1023, 1},
                    GrowthCase{"Sql2016BelowAnEighthBeforeTheSmallRule", k2016, 1024, 1024 + 64, 1},
                    GrowthCase{"Sql2022Exactly64Mb", k2022, 10, 74, 1},
                    GrowthCase{"Sql2022Above64Mb", k2022, 10, 75, 8},
                    GrowthCase{"Sql2022Exactly1Gb", k2022, 10, 1034, 8},
                    GrowthCase{"Sql2022Above1Gb", k2022, 10, 1035, 16},
                    GrowthCase{"Sql2022ExactlyAnEighth", k2022, 8192, 8192 + 1024, 8},
                    GrowthCase{"Sql2022BelowAnEighth", k2022, 8192, 8192 + 1023, 1},
                    GrowthCase{"ManagedInstanceExactly64Mb", kManagedInstance, 10, 74, 1},
                    GrowthCase{"ManagedInstanceAbove64Mb", kManagedInstance, 10, 75, 8},
                    GrowthCase{"ManagedInstanceAbove1Gb", kManagedInstance, 10, 1035, 16},
                    GrowthCase{"ManagedInstanceBelowAnEighth", kManagedInstance, 8192, 8192 + 1023,
                               1}),
    rows::name);

// The tool's batch: three steps to 20000 MB on a 2022 log, then the step of its autogrowth.
// Each step is above 1 GB and at least an eighth of the log before it: 16 VLFs each.
TEST(ModifyFile, TheToolsBatchGrowsInStepsAndSetsTheGrowth)
{
    Catalogue c = Catalogue::fromJson(serverJson(k2022));
    const std::size_t before = logInfo(c).size();
    const std::string batch =
        "USE [Orders]  ALTER DATABASE [Orders] MODIFY FILE (NAME = N'Orders_log', SIZE = 8001 MB) "
        "ALTER DATABASE [Orders] MODIFY FILE (NAME = N'Orders_log', SIZE = 16001 MB) ALTER "
        "DATABASE [Orders] MODIFY FILE (NAME = N'Orders_log', SIZE = 20000 MB) ALTER DATABASE "
        "[Orders] MODIFY FILE (NAME = N'Orders_log', FILEGROWTH = 512 MB)";
    const BatchResult r = run(c, batch);
    EXPECT_TRUE(r.errorNumbers().empty());
    EXPECT_EQ(logInfo(c).size(), before + 16 + 16 + 16);
    EXPECT_EQ(logOf(c).sizeKb, 20000 * kMb);
    EXPECT_EQ(logOf(c).growth, "524288 KB");
    EXPECT_EQ(c.fileGrowths, 3);
}

// ---- FILEGROWTH as the server shows it ----------------------------------------------------------

struct GrowthSettingCase {
    const char* name;
    const char* setting; // after FILEGROWTH =
    const char* helpfile;
    std::int64_t pagesOrPercent;
    bool percent;
};

class FileGrowthSetting : public testing::TestWithParam<GrowthSettingCase> {};

TEST_P(FileGrowthSetting, ShowsInSpHelpfileAndSysDatabaseFiles)
{
    const GrowthSettingCase& g = GetParam();
    Catalogue c = Catalogue::fromJson(serverJson(k2016));
    const BatchResult r =
        run(c, std::string("ALTER DATABASE Orders MODIFY FILE (NAME = Orders_log, FILEGROWTH = ") +
                   g.setting +
                   ") EXEC sp_helpfile SELECT name, growth, is_percent_growth FROM "
                   "sys.database_files WHERE type_desc = N'LOG'");
    ASSERT_TRUE(r.errorNumbers().empty());
    ASSERT_EQ(r.rowSets().size(), 2u);
    const RowSet& help = *r.rowSets()[0];
    ASSERT_EQ(help.columns.at(6).name, "growth");
    EXPECT_EQ(help.rows.at(1).at(6), Value{std::string(g.helpfile)});
    EXPECT_EQ(help.rows.at(0).at(6), Value{std::string("10%")}) << "the data file kept its own";
    const auto& row = r.rowSets()[1]->rows.at(0);
    EXPECT_EQ(row.at(1), Value{g.pagesOrPercent});
    EXPECT_EQ(row.at(2), Value{std::int64_t{g.percent ? 1 : 0}});
    EXPECT_EQ(logOf(c).sizeKb, 10 * kMb) << "FILEGROWTH alone leaves the size";
}

INSTANTIATE_TEST_SUITE_P(
    ModifyFile, FileGrowthSetting,
    testing::Values(GrowthSettingCase{"SixtyFourMb", "64MB", "65536 KB", 8192, false},
                    GrowthSettingCase{"MbByDefault", "512", "524288 KB", 65536, false},
                    GrowthSettingCase{"OneGb", "1 GB", "1048576 KB", 131072, false},
                    GrowthSettingCase{"Kb", "1024 KB", "1024 KB", 128, false},
                    GrowthSettingCase{"Percent", "10 %", "10%", 10, true},
                    GrowthSettingCase{"NoGrowth", "0", "0 KB", 0, false}),
    rows::name);

// ---- Refusals: each ends its statement, the batch goes on -------------------------------------

struct RefusalCase {
    const char* name;
    const char* version;
    const char* login;
    std::string statement;
    std::vector<int> errors;
    int state;        // of the first error
    std::string text; // of the first error
    json logFields = json::object();
};

class ModifyFileRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ModifyFileRefusal, EndsTheStatementOnlyAndLeavesTheFile)
{
    const RefusalCase& rc = GetParam();
    Catalogue c = Catalogue::fromJson(serverJson(rc.version, rc.logFields));
    const std::int64_t sizeBefore = logOf(c).sizeKb;
    const std::size_t vlfsBefore = logOf(c).vlfs.size();
    const BatchResult r = run(c, rc.statement + " SELECT 1", rc.login);
    EXPECT_EQ(r.errorNumbers(), rc.errors);
    const Message* first = firstError(r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->severity, rc.errors.front() == 5011 ? 14 : 16);
    EXPECT_EQ(first->state, rc.state);
    EXPECT_EQ(first->text, rc.text);
    EXPECT_EQ(r.rowSets().size(), 1u) << "the SELECT after it ran";
    EXPECT_EQ(logOf(c).sizeKb, sizeBefore);
    EXPECT_EQ(logOf(c).vlfs.size(), vlfsBefore);
    EXPECT_EQ(logOf(c).growth, "10%");
}

const std::string kSmaller = "MODIFY FILE failed. Specified size is less than or equal to "
                             "current size.";

INSTANTIATE_TEST_SUITE_P(
    ModifyFile, ModifyFileRefusal,
    testing::Values(
        RefusalCase{"SameSize", k2022, "sa", growTo(10), {5039}, 1, kSmaller},
        RefusalCase{"SmallerInKb",
                    k2016,
                    "sa",
                    "ALTER DATABASE Orders MODIFY FILE (NAME = 'Orders_log', SIZE = 9000 KB)",
                    {5039},
                    1,
                    kSmaller},
        RefusalCase{"AboveMaxsize",
                    k2022,
                    "sa",
                    growTo(21),
                    {5040},
                    1,
                    "MODIFY FILE failed. Size is greater than MAXSIZE.",
                    {{"maxsize", "20480 KB"}}},
        RefusalCase{"UnknownFile",
                    k2016,
                    "sa",
                    "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_lg', SIZE = 20 MB)",
                    {5041},
                    2,
                    "MODIFY FILE failed. File 'Orders_lg' does not exist."},
        RefusalCase{"FileOfAnotherDatabase",
                    k2016,
                    "sa",
                    "ALTER DATABASE master MODIFY FILE (NAME = N'Orders_log', SIZE = 20 MB)",
                    {5041},
                    2,
                    "MODIFY FILE failed. File 'Orders_log' does not exist."},
        RefusalCase{"NoProperty",
                    k2016,
                    "sa",
                    "ALTER DATABASE Orders MODIFY FILE (NAME = N'orders_LOG')",
                    {5038},
                    1,
                    "MODIFY FILE failed for file \"Orders_log\". At least one property per file "
                    "must be specified."},
        RefusalCase{"AzureSqlDatabase",
                    kAzureSqlDatabase,
                    "sa",
                    growTo(20),
                    {5008},
                    2,
                    "This ALTER DATABASE statement is not supported. Correct the syntax and "
                    "execute the statement again."},
        RefusalCase{"NotTheOwner",
                    k2016,
                    "stranger",
                    growTo(20),
                    {5011, 5069},
                    1,
                    "User does not have permission to alter database 'Orders', the database does "
                    "not exist, or the database is not in a state that allows access checks."},
        RefusalCase{"UnknownDatabase",
                    k2022,
                    "sa",
                    growTo(20, "Nowhere"),
                    {5011, 5069},
                    1,
                    "User does not have permission to alter database 'Nowhere', the database "
                    "does not exist, or the database is not in a state that allows access "
                    "checks."},
        RefusalCase{"LogAbove2Tb",
                    k2022,
                    "sa",
                    "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', SIZE = 3 TB)",
                    {5150},
                    1,
                    "The size of a single log file must not be greater than 2 TB."}),
    rows::name);

// The name is compared as the server compares names (case, trailing blanks), in the current
// database; the owner of the database may grow it, and so may any login on 2000.
TEST(ModifyFile, NamesAsTheServerComparesThemAndTheOwnersRight)
{
    Catalogue c = Catalogue::fromJson(serverJson(k2016));
    BatchResult r =
        run(c, "ALTER DATABASE orders MODIFY FILE (NAME = N'ORDERS_LOG  ', SIZE = 20)", "operator");
    EXPECT_TRUE(r.errorNumbers().empty());
    EXPECT_EQ(logOf(c).sizeKb, 20 * kMb);
    r = run(c, "ALTER DATABASE Orders MODIFY FILE (NAME = [Orders], SIZE = 8 MB)");
    EXPECT_TRUE(r.errorNumbers().empty());
    EXPECT_EQ(c.findDatabase("Orders")->files.at(0).sizeKb, 8 * kMb) << "a data file grows too";

    Catalogue limited = Catalogue::fromJson(serverJson(k2022, {{"maxsize", "20480 KB"}}));
    EXPECT_TRUE(run(limited, growTo(20)).errorNumbers().empty()) << "up to MAXSIZE itself";

    Catalogue old = Catalogue::fromJson(serverJson(k2000));
    r = run(old, growTo(20), "stranger");
    EXPECT_TRUE(r.errorNumbers().empty()) << "2000 checks no right, as for SET RECOVERY";
}

TEST(ModifyFile, SyntaxErrorsRejectTheWholeBatch)
{
    Catalogue c = Catalogue::fromJson(serverJson(k2022));
    for (const char* sql :
         {"ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', SIZE = 1.5 GB)",
          "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', SIZE = 20 %)",
          "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', SIZE = 20, SIZE = 30)",
          "ALTER DATABASE Orders MODIFY FILE (SIZE = 20)",
          "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', SIZE = 99999999999999999 "
          "TB)"}) {
        const BatchResult r = run(c, growTo(20) + " " + sql);
        EXPECT_EQ(r.errorNumbers(), std::vector<int>{102}) << sql;
        EXPECT_EQ(logOf(c).sizeKb, 10 * kMb) << "nothing of the batch ran: " << sql;
    }
}

// ---- Faults ------------------------------------------------------------------------------------

// After K growths on the server the disk is full: every later growth fails with 112, and the
// batch goes on.
TEST(ModifyFileFaults, TheDiskFillsAfterKGrowths)
{
    Catalogue c =
        Catalogue::fromJson(serverJson(k2022, json::object(), {{"growth_disk_full_after", 2}}));
    const BatchResult r =
        run(c, growTo(20) + " " + growTo(30) + " " + growTo(40) + " " + growTo(50) + " SELECT 1");
    EXPECT_EQ(r.errorNumbers(), (std::vector<int>{5149, 5069, 5149, 5069}));
    const Message* first = firstError(r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "MODIFY FILE encountered operating system error 112(There is not "
                           "enough space on the disk.) while attempting to expand the physical "
                           "file 'E:\\Orders_log.ldf'.");
    EXPECT_EQ(first->severity, 16);
    EXPECT_EQ(r.messages().back()->text, "ALTER DATABASE statement failed.");
    EXPECT_EQ(r.rowSets().size(), 1u);
    EXPECT_EQ(logOf(c).sizeKb, 30 * kMb);
    EXPECT_EQ(c.fileGrowths, 2);
    EXPECT_TRUE(run(c, "ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', FILEGROWTH = 1)")
                    .errorNumbers()
                    .empty())
        << "a full disk does not keep the growth step from being set";

    Catalogue none =
        Catalogue::fromJson(serverJson(k2022, json::object(), {{"growth_disk_full_after", 0}}));
    EXPECT_EQ(run(none, growTo(20)).errorNumbers(), (std::vector<int>{5149, 5069}));
}

// Each SIZE growth waits its delay; a cancel meanwhile ends the batch there, the file as it was.
TEST(ModifyFileFaults, ACancelDuringADelayedGrowthEndsTheBatchThere)
{
    Catalogue c =
        Catalogue::fromJson(serverJson(k2022, json::object(), {{"growth_delay_ms", 250}}));
    std::vector<double> waits;
    bool cancel = false;
    const WaitFunction wait = [&](double seconds) {
        waits.push_back(seconds);
        return !cancel || waits.size() < 2;
    };
    BatchResult r = run(c,
                        growTo(20) + " ALTER DATABASE Orders MODIFY FILE (NAME = N'Orders_log', "
                                     "FILEGROWTH = 64 MB) SELECT 1",
                        "sa", wait);
    EXPECT_EQ(waits, std::vector<double>{0.25}) << "FILEGROWTH takes no time";
    EXPECT_FALSE(r.cancelled);

    cancel = true;
    waits.clear();
    r = run(c, growTo(30) + " " + growTo(40) + " SELECT 1", "sa", wait);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_EQ(logOf(c).sizeKb, 30 * kMb) << "the first growth stays, the cancelled one is not";
    EXPECT_TRUE(r.rowSets().empty()) << "nothing after it ran";
}

// ---- Through the driver ------------------------------------------------------------------------

// The tool's batch through the FreeTDS ODBC driver: a second connection sees the new size and
// the growth step, and the batch log keeps the batch.
TEST(OdbcModifyFile, TheToolsBatchAndASecondClientSeesTheNewSize)
{
    TestServer server(TestServer::catalogue("2022"));
    probe::Connection tool, other;
    ASSERT_EQ(tool.connect(probe::connectionString(server.port(), "dba", "Secret#1")), Rc::Success);
    ASSERT_EQ(other.connect(probe::connectionString(server.port(), "operator", "Operator#1")),
              Rc::Success);
    const std::string batch =
        "USE [Web Shop]  ALTER DATABASE [Web Shop] MODIFY FILE (NAME = N'WebShop_log', SIZE = "
        "8001 MB) ALTER DATABASE [Web Shop] MODIFY FILE (NAME = N'WebShop_log', SIZE = 16001 MB) "
        "ALTER DATABASE [Web Shop] MODIFY FILE (NAME = N'WebShop_log', SIZE = 20000 MB) ALTER "
        "DATABASE [Web Shop] MODIFY FILE (NAME = N'WebShop_log', FILEGROWTH = 512 MB)";
    const auto steps = tool.run(batch);
    ASSERT_FALSE(steps.empty());
    for (const probe::Step& s : steps)
        EXPECT_NE(s.rc, Rc::Error) << s.allText();

    EXPECT_EQ(other.column("USE [Web Shop] SELECT size FROM sys.database_files WHERE type_desc "
                           "= N'LOG'"),
              std::vector<std::string>{"2560000"});
    const auto help = other.run("EXEC sp_helpfile N'WebShop_log'");
    ASSERT_FALSE(help.empty());
    ASSERT_EQ(help[0].rows.size(), 1u);
    EXPECT_EQ(help[0].rows[0].at(4), "20480000 KB");
    EXPECT_EQ(help[0].rows[0].at(6), "524288 KB");
    bool logged = false;
    for (const json& entry : server.log())
        logged = logged || (entry.value("sql", "") == batch && entry["outcome"] == "ok");
    EXPECT_TRUE(logged);
}

// A client that none of us wrote sends the same batch: tsql reports no error, and sp_helpfile
// then shows the new size and step.
TEST(OdbcModifyFile, TsqlRunsTheToolsBatch)
{
    TestServer server(TestServer::catalogue("2016"));
    const std::string out = command::tsql(
        server.port(), "sa", "",
        "USE [pubs]  ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = 8001 MB) ALTER "
        "DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = 16001 MB) ALTER DATABASE [pubs] "
        "MODIFY FILE (NAME = N'pubs_log', SIZE = 20000 MB) ALTER DATABASE [pubs] MODIFY FILE "
        "(NAME = N'pubs_log', FILEGROWTH = 512 MB)\ngo\nEXEC sp_helpfile N'pubs_log'\ngo\nquit\n");
    EXPECT_EQ(out.find("Msg "), std::string::npos) << out;
    EXPECT_NE(out.find("20480000 KB"), std::string::npos) << out;
    EXPECT_NE(out.find("524288 KB"), std::string::npos) << out;
}

// A query time-out during a slow growth cancels it: the file keeps its size, the batch log marks
// the batch cancelled, and the connection goes on.
TEST(OdbcModifyFile, QueryTimeoutDuringASlowGrowthLeavesTheFileAsItWas)
{
    json catalogue = json::parse(TestServer::catalogue("2022"));
    catalogue["faults"] = {{"growth_delay_ms", 3000}};
    TestServer server(catalogue.dump());
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), Rc::Success);
    const std::string size = "USE [pubs] SELECT size FROM sys.database_files WHERE type_desc "
                             "= N'LOG'";
    const std::vector<std::string> before = c.column(size);
    const std::string batch = "ALTER DATABASE [pubs] MODIFY FILE (NAME = N'pubs_log', SIZE = "
                              "20000 MB) USE [master]";
    const auto steps = c.run(batch, 1);
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().allText().find("HYT00"), std::string::npos) << steps.back().allText();
    EXPECT_EQ(c.column(size), before);
    bool cancelled = false;
    for (const json& entry : server.log())
        cancelled = cancelled || (entry.value("sql", "") == batch && entry["cancelled"] == true);
    EXPECT_TRUE(cancelled);
}
