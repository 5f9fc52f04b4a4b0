// Each generation of server, 2000 to 2022, as a client meets it without the wire: what it says
// it is, the rows and column types of its catalog views, the messages of log maintenance
// (number, severity, class sent, text), what a batch leaves in the catalogue, and which errors
// end only their statement and which reject the whole batch.

#include "engine/Executor.h"
#include "engine/Requests.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "wire/TokenWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;

namespace {

using rows::PrintTo;

constexpr const char* k2000 = "8.00.2039";
constexpr const char* k2005 = "9.00.5000.00";
constexpr const char* k2008 = "10.0.6547.0";
constexpr const char* k2008R2 = "10.50.6000.34";
constexpr const char* k2012 = "11.0.3156.0";
constexpr const char* k2014 = "12.0.5223.6";
constexpr const char* k2016 = "13.0.5026.0";
constexpr const char* k2017 = "14.0.3025.34";
constexpr const char* k2019 = "15.0.4236.7";
constexpr const char* k2022 = "16.0.4085.2";

json database(const std::string& name, const std::string& recovery, std::int64_t usedKb)
{
    return {{"name", name},
            {"recovery", recovery},
            {"log_reuse_wait", recovery == "SIMPLE" ? "NOTHING" : "LOG_BACKUP"},
            {"owners", {"operator"}},
            {"files",
             {{{"name", name + "_data"}, {"filename", "C:\\" + name + ".mdf"}, {"size_kb", 4096}},
              {{"name", name + "_log"},
               {"filename", "C:\\" + name + "_log.ldf"},
               {"type", "log"},
               {"size_kb", 10240},
               {"used_kb", usedKb},
               // VLFs of 512 KB, so that a shrink ends near the used space in every generation
               {"vlf", {{"size_kb", 512}}}}}}};
}

// A server of `version` with a database for every case of log maintenance. `operator` owns
// all of them but NotOwned and is no sysadmin. What the generation cannot have (mirroring
// before 2005, availability groups before 2012) is left out.
Catalogue server(const std::string& version)
{
    json dbs = json::array();
    dbs.push_back(database("master", "SIMPLE", 256));
    dbs.push_back(database("Orders", "FULL", 4096));
    dbs.push_back(database("Scratch", "SIMPLE", 2048));
    dbs.push_back(database("Imports", "BULK_LOGGED", 1024));
    json held = database("Held", "SIMPLE", 3000);
    held["holds_log"] = "ACTIVE_TRANSACTION";
    held.erase("log_reuse_wait");
    dbs.push_back(held);
    json notOwned = database("NotOwned", "FULL", 512);
    notOwned["owners"] = json::array();
    dbs.push_back(notOwned);
    json noBackup = database("NoBackup", "FULL", 800);
    noBackup["full_backup"] = false;
    dbs.push_back(noBackup);
    Catalogue probe =
        Catalogue::fromJson({{"version", version}, {"databases", {{{"name", "master"}}}}});
    if (probe.generation.hasDatabaseMirroring()) {
        json mirrored = database("Mirrored", "FULL", 700);
        mirrored["mirrored"] = true;
        dbs.push_back(mirrored);
    }
    if (probe.generation.hasAvailabilityGroups()) {
        json ag = database("InAg", "FULL", 600);
        ag["availability_group"] = "AG1";
        dbs.push_back(ag);
    }
    return Catalogue::fromJson(
        {{"version", version},
         {"backup_directory", "C:\\Backup"},
         {"logins",
          {{{"name", "sa"}, {"password", ""}}, {{"name", "operator"}, {"password", "op"}}}},
         {"databases", dbs}});
}

const DbFile& logOf(Catalogue& c, const std::string& db)
{
    for (const DbFile& f : c.findDatabase(db)->files)
        if (f.isLog)
            return f;
    throw std::runtime_error("no log in " + db);
}

// ---- What each generation says it is ----------------------------------------------------

struct GenerationCase {
    const char* name;
    const char* version;
    const char* release;      // as @@VERSION names it
    const char* majorVersion; // SERVERPROPERTY('ProductMajorVersion'); nullptr: NULL
    std::uint32_t tdsVersion;
    // SERVERPROPERTY('Edition'), as the last line of @@VERSION begins, and the EngineEdition
    // it belongs to
    const char* edition;
    int engineEdition;
};

class Generations : public testing::TestWithParam<GenerationCase> {};

TEST_P(Generations, NameTheirVersionAsRealServersDo)
{
    const GenerationCase& c = GetParam();
    Catalogue cat = server(c.version);
    EXPECT_EQ(cat.generation.tdsVersion(), c.tdsVersion);
    SessionSettings session;
    const BatchResult r = executeBatch(
        "SELECT SERVERPROPERTY('ProductVersion'), SERVERPROPERTY('ProductMajorVersion'), "
        "SERVERPROPERTY('EngineEdition'), @@VERSION, SERVERPROPERTY('Edition')",
        cat, session);
    ASSERT_TRUE(r.errorNumbers().empty());
    const RowSet& rs = *r.rowSets().at(0);
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(rs.columns[i].type, ColumnType::Variant);
    const auto& row = rs.rows.at(0);
    EXPECT_EQ(std::get<std::string>(row[0]), c.version);
    if (c.majorVersion)
        EXPECT_EQ(std::get<std::string>(row[1]), c.majorVersion);
    else
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row[1])) << "NULL before 2012";
    EXPECT_EQ(std::get<std::int64_t>(row[2]), c.engineEdition);
    const std::string version = std::get<std::string>(row[3]);
    EXPECT_EQ(version.rfind(std::string("Microsoft SQL Server ") + c.release, 0), 0u) << version;
    EXPECT_NE(version.find(std::string(" - ") + c.version + " ("), std::string::npos) << version;
    EXPECT_EQ(std::get<std::string>(row[4]), c.edition);
    EXPECT_NE(version.find(std::string("\n\t") + c.edition + " on Windows "), std::string::npos)
        << "a Windows server, as the catalogues' file paths are: " << version;
}

INSTANTIATE_TEST_SUITE_P(
    Each, Generations,
    testing::Values(
        GenerationCase{"Sql2000", k2000, " 2000 - ", nullptr, 0x71000001, "Standard Edition", 2},
        GenerationCase{"Sql2005", k2005, "2005 - ", nullptr, 0x72090002, "Standard Edition", 2},
        GenerationCase{"Sql2008", k2008, "2008 (SP4-OD)", nullptr, 0x730A0003,
                       "Enterprise Edition (64-bit)", 3},
        GenerationCase{"Sql2008R2", k2008R2, "2008 R2 ", nullptr, 0x730B0003,
                       "Standard Edition (64-bit)", 2},
        GenerationCase{"Sql2012", k2012, "2012 ", "11", 0x74000004, "Enterprise Edition (64-bit)",
                       3},
        GenerationCase{"Sql2014", k2014, "2014 ", "12", 0x74000004, "Developer Edition (64-bit)",
                       3},
        GenerationCase{"Sql2016", k2016, "2016 ", "13", 0x74000004, "Standard Edition (64-bit)", 2},
        GenerationCase{"Sql2017", k2017, "2017 ", "14", 0x74000004,
                       "Enterprise Edition: Core-based Licensing (64-bit)", 3},
        GenerationCase{"Sql2019", k2019, "2019 ", "15", 0x74000004, "Developer Edition (64-bit)",
                       3},
        GenerationCase{"Sql2022", k2022, "2022 ", "16", 0x74000004, "Developer Edition (64-bit)",
                       3}),
    rows::name);

TEST(Generations, VersionWithoutBuildStandsForTheRealServersProductVersion)
{
    json j = {{"version", "10.50"}, {"databases", {{{"name", "master"}}}}};
    Catalogue cat = Catalogue::fromJson(j);
    EXPECT_EQ(cat.version, "10.50.6000.34");
    EXPECT_EQ(cat.generation.releaseName(), "2008 R2");
    SessionSettings session;
    const BatchResult r = executeBatch("SELECT @@VERSION", cat, session);
    EXPECT_NE(std::get<std::string>(r.rowSets().at(0)->rows.at(0).at(0)).find(" - 10.50.6000.34 ("),
              std::string::npos);

    for (const char* bad : {"10.25.1600", "17.0.1000.1", "7.00.623", "11", "11.0.x"}) {
        j["version"] = bad;
        EXPECT_THROW(Catalogue::fromJson(j), CatalogueError) << bad;
    }
}

// ---- Statements of log maintenance -------------------------------------------------------

struct Expected {
    int number;
    int severity;
    const char* text; // nullptr: not checked
};

// What a database looks like after the batch.
struct After {
    const char* database = nullptr; // nullptr: nothing checked
    const char* recovery = nullptr;
    std::int64_t logUsedKb = -1;
    const char* logReuseWait = nullptr;
    int databaseBackup = -1; // 0 or 1; -1: not checked
};

struct StatementCase {
    const char* name;
    const char* version;
    const char* login;
    const char* sql;
    std::vector<Expected> messages; // in order; 5701 of a USE left out
    // Nothing after the statement ran: a compile error rejected the batch, or a run-time error
    // ended it (208). False: at most the statement ended and the batch went on.
    bool endsBatch;
    After after;
};

class Statements : public testing::TestWithParam<StatementCase> {};

// Every batch ends with `SELECT 1`: its row shows whether the batch went on after an error.
TEST_P(Statements, AnswerAndLeaveTheCatalogue)
{
    const StatementCase& c = GetParam();
    Catalogue cat = server(c.version);
    SessionSettings session;
    session.user = c.login;
    const BatchResult r = executeBatch(std::string(c.sql) + "\nSELECT 1", cat, session);

    std::vector<const Message*> got;
    for (const Message* m : r.messages())
        if (m->number != 5701)
            got.push_back(m);
    ASSERT_EQ(got.size(), c.messages.size()) << "first: " << (got.empty() ? "" : got[0]->text);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->number, c.messages[i].number);
        EXPECT_EQ(got[i]->severity, c.messages[i].severity) << got[i]->number;
        // On the wire an error goes out as ERROR with its severity as class, anything of
        // severity 10 as INFO with class 0.
        TokenWriter w(kTds74, "S");
        w.message(*got[i]);
        const std::string token = w.take();
        const bool error = c.messages[i].severity > 10;
        EXPECT_EQ(static_cast<unsigned char>(token.at(0)), error ? 0xAA : 0xAB);
        EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(token.at(8))),
                  error ? c.messages[i].severity : 0)
            << got[i]->number;
        if (c.messages[i].text) {
            EXPECT_EQ(got[i]->text, c.messages[i].text);
        }
    }
    const auto sets = r.rowSets();
    const bool wentOn = !sets.empty() && sets.back()->rows.size() == 1 &&
                        sets.back()->rows[0].size() == 1 &&
                        std::get_if<std::int64_t>(&sets.back()->rows[0][0]) &&
                        std::get<std::int64_t>(sets.back()->rows[0][0]) == 1;
    EXPECT_EQ(wentOn, !c.endsBatch);

    const After& a = c.after;
    if (!a.database)
        return;
    Database& db = *cat.findDatabase(a.database);
    if (a.recovery) {
        EXPECT_EQ(db.recovery, a.recovery);
    }
    if (a.logUsedKb >= 0) {
        EXPECT_EQ(logOf(cat, a.database).usedKb, a.logUsedKb);
    }
    if (a.logReuseWait) {
        EXPECT_EQ(db.logReuseWait, a.logReuseWait);
    }
    if (a.databaseBackup >= 0) {
        EXPECT_EQ(db.databaseBackup, a.databaseBackup == 1);
    }
}

constexpr const char* kMirroring2008 =
    "The operation cannot be performed on database \"Mirrored\" because it is involved in a "
    "database mirroring session.";
constexpr const char* kAlterFailed = "ALTER DATABASE statement failed.";
constexpr const char* kBackupTerminating = "BACKUP LOG is terminating abnormally.";

INSTANTIATE_TEST_SUITE_P(
    Log, Statements,
    testing::Values(
        // ALTER DATABASE ... SET RECOVERY
        StatementCase{"AlterToSimpleLosesTheBackup2022",
                      k2022,
                      "operator",
                      "ALTER DATABASE [Orders] SET RECOVERY SIMPLE",
                      {},
                      false,
                      {"Orders", "SIMPLE", 4096, "LOG_BACKUP", 0}},
        StatementCase{"AlterFullToBulkKeepsTheBackup2008",
                      k2008,
                      "operator",
                      "ALTER DATABASE Orders SET RECOVERY BULK_LOGGED",
                      {},
                      false,
                      {"Orders", "BULK_LOGGED", -1, nullptr, 1}},
        StatementCase{"AlterNotOwned2022",
                      k2022,
                      "operator",
                      "ALTER DATABASE NotOwned SET RECOVERY SIMPLE",
                      {{5011, 14,
                        "User does not have permission to alter database 'NotOwned', the "
                        "database does not exist, or the database is not in a state that allows "
                        "access checks."},
                       {5069, 16, kAlterFailed}},
                      false,
                      {"NotOwned", "FULL", -1, nullptr, 1}},
        StatementCase{"AlterNotOwnedBySysadmin2005",
                      k2005,
                      "sa",
                      "ALTER DATABASE NotOwned SET RECOVERY SIMPLE",
                      {},
                      false,
                      {"NotOwned", "SIMPLE"}},
        StatementCase{"AlterAsNonOwnerAsToday2000",
                      k2000,
                      "operator",
                      "ALTER DATABASE NotOwned SET RECOVERY SIMPLE",
                      {},
                      false,
                      {"NotOwned", "SIMPLE"}},
        StatementCase{"AlterMirrored2008",
                      k2008,
                      "sa",
                      "ALTER DATABASE Mirrored SET RECOVERY SIMPLE",
                      {{1468, 16, kMirroring2008}, {5069, 16, kAlterFailed}},
                      false,
                      {"Mirrored", "FULL"}},
        StatementCase{"AlterMirrored2008R2",
                      k2008R2,
                      "sa",
                      "ALTER DATABASE Mirrored SET RECOVERY BULK_LOGGED",
                      {{1468, 16, kMirroring2008}, {5069, 16, kAlterFailed}},
                      false,
                      {"Mirrored", "FULL"}},
        StatementCase{"AlterInAvailabilityGroup2016",
                      k2016,
                      "sa",
                      "ALTER DATABASE InAg SET RECOVERY SIMPLE",
                      {{1468, 16,
                        "The operation cannot be performed on database \"InAg\" because it is "
                        "involved in a database mirroring session or an availability group. Some "
                        "operations are not allowed on a database that is participating in a "
                        "database mirroring session or in an availability group."},
                       {5069, 16, kAlterFailed}},
                      false,
                      {"InAg", "FULL"}},
        StatementCase{"AlterMirroredThenTheNext2022",
                      k2022,
                      "sa",
                      "ALTER DATABASE Mirrored SET RECOVERY SIMPLE ALTER DATABASE Imports SET "
                      "RECOVERY FULL",
                      {{1468, 16, nullptr}, {5069, 16, nullptr}},
                      false,
                      {"Imports", "FULL"}},
        // CHECKPOINT
        StatementCase{"CheckpointInSimpleFreesTheLog2019",
                      k2019,
                      "operator",
                      "USE Scratch CHECKPOINT",
                      {},
                      false,
                      {"Scratch", "SIMPLE", 0, "NOTHING"}},
        StatementCase{"CheckpointKeepsWhatHoldsTheLog2019",
                      k2019,
                      "operator",
                      "USE Held CHECKPOINT",
                      {},
                      false,
                      {"Held", "SIMPLE", 3000, "ACTIVE_TRANSACTION"}},
        StatementCase{"CheckpointInFullFreesNothing2012",
                      k2012,
                      "operator",
                      "USE Orders CHECKPOINT",
                      {},
                      false,
                      {"Orders", "FULL", 4096, "LOG_BACKUP"}},
        StatementCase{"CheckpointInBulkLoggedFreesNothing2017",
                      k2017,
                      "operator",
                      "USE Imports CHECKPOINT",
                      {},
                      false,
                      {"Imports", "BULK_LOGGED", 1024, "LOG_BACKUP"}},
        StatementCase{"CheckpointAfterSwitchToSimple2022",
                      k2022,
                      "operator",
                      "ALTER DATABASE Orders SET RECOVERY SIMPLE USE Orders CHECKPOINT",
                      {},
                      false,
                      {"Orders", "SIMPLE", 0, "NOTHING", 0}},
        StatementCase{"CheckpointNotOwned2014",
                      k2014,
                      "operator",
                      "USE NotOwned CHECKPOINT",
                      {{262, 14, "CHECKPOINT permission denied in database 'NotOwned'."}},
                      false,
                      {"NotOwned", "FULL", 512}},
        // DBCC SHRINKFILE
        StatementCase{"ShrinkNotOwned2022",
                      k2022,
                      "operator",
                      "USE NotOwned DBCC SHRINKFILE (NotOwned_log, 1)",
                      {{7983, 14,
                        "User 'operator' does not have permission to run DBCC SHRINKFILE for "
                        "database 'NotOwned'."}},
                      false,
                      {}},
        StatementCase{
            "ShrinkNotOwned2000",
            k2000,
            "operator",
            "USE NotOwned DBCC SHRINKFILE (NotOwned_log, 1)",
            {{2571, 14, "User 'operator' does not have permission to run DBCC SHRINKFILE."}},
            false,
            {}},
        StatementCase{"ShrinkHeldLog2022",
                      k2022,
                      "operator",
                      "USE Held DBCC SHRINKFILE (Held_log, 1)",
                      {{9008, 10,
                        "Cannot shrink log file 2 (Held_log) because the logical log file "
                        "located at the end of the file is in use."},
                       {2528, 10, nullptr}},
                      false,
                      {}},
        StatementCase{"ShrinkHeldLog2005",
                      k2005,
                      "operator",
                      "USE Held DBCC SHRINKFILE (Held_log, 1)",
                      {{9008, 10,
                        "Cannot shrink log file 2 (Held_log) because all logical log files are "
                        "in use."},
                       {2528, 10, nullptr}},
                      false,
                      {}},
        StatementCase{"ShrinkWithNoInfoMessages2016",
                      k2016,
                      "operator",
                      "USE Held DBCC SHRINKFILE (Held_log, 1) WITH NO_INFOMSGS",
                      {},
                      false,
                      {}},
        StatementCase{"ShrinkWaitAtLowPriority2022",
                      k2022,
                      "operator",
                      "USE Scratch DBCC SHRINKFILE (Scratch_log, 1) WITH WAIT_AT_LOW_PRIORITY "
                      "(ABORT_AFTER_WAIT = BLOCKERS), NO_INFOMSGS",
                      {},
                      false,
                      {}},
        StatementCase{"ShrinkWaitAtLowPriorityBare2022",
                      k2022,
                      "operator",
                      "USE Scratch DBCC SHRINKFILE (Scratch_log) WITH WAIT_AT_LOW_PRIORITY",
                      {{9008, 10, nullptr}, {2528, 10, nullptr}},
                      false,
                      {}},
        StatementCase{"ShrinkWaitAtLowPriorityUnknown2019",
                      k2019,
                      "sa",
                      "USE Scratch DBCC SHRINKFILE (Scratch_log, 1) WITH WAIT_AT_LOW_PRIORITY",
                      {{102, 15, "Incorrect syntax near 'WAIT_AT_LOW_PRIORITY'."}},
                      true,
                      {}},
        StatementCase{"ShrinkAbortAfterWaitNone2022",
                      k2022,
                      "sa",
                      "DBCC SHRINKFILE (1) WITH WAIT_AT_LOW_PRIORITY (ABORT_AFTER_WAIT = NONE)",
                      {{102, 15, "Incorrect syntax near 'NONE'."}},
                      true,
                      {}},
        // BACKUP LOG
        StatementCase{
            "BackupLogFreesTheLog2022",
            k2022,
            "operator",
            "BACKUP LOG [Orders] TO DISK = N'C:\\Backup\\Orders.trn'",
            {{4035, 10, "Processed 512 pages for database 'Orders', file 'Orders_log' on file 1."},
             {3014, 10,
              "BACKUP LOG successfully processed 512 pages in 0.010 seconds (0.800 "
              "MB/sec)."}},
            false,
            {"Orders", "FULL", 0, "NOTHING", 1}},
        StatementCase{"BackupLogBulkLogged2008",
                      k2008,
                      "operator",
                      "BACKUP LOG Imports TO DISK = 'x.trn' WITH INIT",
                      {{4035, 10, nullptr}, {3014, 10, nullptr}},
                      false,
                      {"Imports", "BULK_LOGGED", 0, "NOTHING"}},
        StatementCase{"BackupLogInSimple2012",
                      k2012,
                      "operator",
                      "BACKUP LOG Scratch TO DISK = 'x.trn'",
                      {{4208, 16,
                        "The statement BACKUP LOG is not allowed while the recovery model is "
                        "SIMPLE. Use BACKUP DATABASE or change the recovery model using ALTER "
                        "DATABASE."},
                       {3013, 16, kBackupTerminating}},
                      false,
                      {"Scratch", "SIMPLE", 2048}},
        StatementCase{"BackupLogWithoutDatabaseBackup2019",
                      k2019,
                      "operator",
                      "BACKUP LOG NoBackup TO DISK = 'x.trn'",
                      {{4214, 16,
                        "BACKUP LOG cannot be performed because there is no current database "
                        "backup."},
                       {3013, 16, kBackupTerminating}},
                      false,
                      {"NoBackup", "FULL", 800, "LOG_BACKUP", 0}},
        StatementCase{
            "BackupLogAfterSimpleAndBack2022",
            k2022,
            "operator",
            "ALTER DATABASE Orders SET RECOVERY SIMPLE ALTER DATABASE Orders SET RECOVERY "
            "FULL BACKUP LOG Orders TO DISK = 'x.trn'",
            {{4214, 16, nullptr}, {3013, 16, nullptr}},
            false,
            {"Orders", "FULL", 4096, nullptr, 0}},
        StatementCase{"BackupLogAfterTruncateOnly2005",
                      k2005,
                      "sa",
                      "BACKUP LOG Orders WITH TRUNCATE_ONLY BACKUP LOG Orders TO DISK = 'x.trn'",
                      {{4214, 16, nullptr}, {3013, 16, nullptr}},
                      false,
                      {"Orders", "FULL", 0, "NOTHING", 0}},
        StatementCase{"BackupLogNotOwned2016",
                      k2016,
                      "operator",
                      "BACKUP LOG NotOwned TO DISK = 'x.trn'",
                      {{262, 14, "BACKUP LOG permission denied in database 'NotOwned'."},
                       {3013, 16, kBackupTerminating}},
                      false,
                      {"NotOwned", "FULL", 512}},
        StatementCase{"BackupLogToAMissingFolder2008R2",
                      k2008R2,
                      "operator",
                      "BACKUP LOG Orders TO DISK = N'C:\\Nowhere\\Orders.trn'",
                      {{3201, 16,
                        "Cannot open backup device 'C:\\Nowhere\\Orders.trn'. Operating system "
                        "error 3(The system cannot find the path specified.)."},
                       {3013, 16, kBackupTerminating}},
                      false,
                      {"Orders", "FULL", 4096, "LOG_BACKUP", 1}},
        StatementCase{
            "BackupLogOfAnAvailabilityGroupsDatabase2022",
            k2022,
            "operator",
            "BACKUP LOG InAg TO DISK = N'C:\\Backup\\InAg.trn'",
            {{4035, 10, "Processed 75 pages for database 'InAg', file 'InAg_log' on file 1."},
             {3014, 10, nullptr}},
            false,
            {"InAg", "FULL", 0, "NOTHING", 1}},
        StatementCase{"RegistryReadNotSysadmin2016",
                      k2016,
                      "operator",
                      "EXEC master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                      "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'",
                      {{229, 14,
                        "The EXECUTE permission was denied on the object 'xp_instance_regread', "
                        "database 'mssqlsystemresource', schema 'sys'."}},
                      false,
                      {}},
        StatementCase{"RecoveryStatusUnknown2000",
                      k2000,
                      "sa",
                      "SELECT last_log_backup_lsn FROM sys.database_recovery_status",
                      {{208, 16, "Invalid object name 'sys.database_recovery_status'."}},
                      true,
                      {}},
        StatementCase{"TruncateOnlyUnknown2008",
                      k2008,
                      "sa",
                      "BACKUP LOG Orders WITH TRUNCATE_ONLY",
                      {{155, 15, "'TRUNCATE_ONLY' is not a recognized BACKUP option."}},
                      true,
                      {"Orders", "FULL", 4096}},
        // What real clients showed
        StatementCase{
            "UnclosedQuote2000",
            k2000,
            "sa",
            "SELECT 'abc",
            {{105, 15, "Unclosed quotation mark before the character string 'abc\nSELECT 1'."},
             {102, 15, nullptr}},
            true,
            {}},
        StatementCase{
            "UnclosedQuote2005",
            k2005,
            "sa",
            "SELECT 'abc",
            {{105, 15, "Unclosed quotation mark after the character string 'abc\nSELECT 1'."},
             {102, 15, nullptr}},
            true,
            {}},
        // Statements a generation does not know
        StatementCase{"MirroringViewUnknown2000",
                      k2000,
                      "sa",
                      "SELECT database_id FROM sys.database_mirroring",
                      {{208, 16, "Invalid object name 'sys.database_mirroring'."}},
                      true,
                      {}},
        StatementCase{"ReplicaIdUnknown2008R2",
                      k2008R2,
                      "sa",
                      "SELECT replica_id FROM sys.databases",
                      {{207, 16, "Invalid column name 'replica_id'."}},
                      true,
                      {}},
        StatementCase{"ExecRequestsUnknown2000",
                      k2000,
                      "sa",
                      "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = 51",
                      {{208, 16, "Invalid object name 'sys.dm_exec_requests'."}},
                      true,
                      {}}),
    rows::name);

TEST(Statements, UseSendsItsChangeOfDatabaseWithState1)
{
    Catalogue cat = server(k2022);
    SessionSettings session;
    const BatchResult r = executeBatch("USE Scratch", cat, session);
    const auto ms = r.messages();
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0]->number, 5701);
    EXPECT_EQ(ms[0]->state, 1);
    EXPECT_EQ(ms[0]->severity, 10);
    EXPECT_EQ(ms[0]->text, "Changed database context to 'Scratch'.");
}

TEST(Statements, ACancelDuringADelayedCheckpointEndsTheBatchThere)
{
    Catalogue cat = server(k2022);
    cat.faults.checkpointDelaySeconds = 2.5;
    std::vector<double> waits;
    bool cancel = true;
    const WaitFunction wait = [&](double seconds) {
        waits.push_back(seconds);
        return !cancel;
    };
    SessionSettings session;
    const std::string batch = "ALTER DATABASE Orders SET RECOVERY SIMPLE USE Orders CHECKPOINT "
                              "ALTER DATABASE Orders SET RECOVERY FULL SELECT 1";
    BatchResult r = executeBatch(batch, cat, session, wait);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(waits, std::vector<double>{2.5});
    EXPECT_EQ(cat.findDatabase("Orders")->recovery, "SIMPLE") << "what ran before stays";
    EXPECT_EQ(logOf(cat, "Orders").usedKb, 4096) << "the checkpoint did not happen";
    EXPECT_TRUE(r.rowSets().empty()) << "nothing after it ran";
    std::size_t dones = 0;
    for (const ResultItem& i : r.items)
        dones += std::holds_alternative<Done>(i);
    EXPECT_EQ(dones, 2u) << "the ALTER's and the USE's; the session closes the reply";

    cancel = false;
    waits.clear();
    r = executeBatch(batch, cat, session, wait);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(logOf(cat, "Orders").usedKb, 0);
    EXPECT_EQ(cat.findDatabase("Orders")->recovery, "FULL");
    EXPECT_EQ(r.rowSets().size(), 1u);

    cat.faults.checkpointDelaySeconds = 0;
    waits.clear();
    executeBatch("CHECKPOINT", cat, session, wait);
    EXPECT_TRUE(waits.empty()) << "without the fault a checkpoint takes no time";
}

// ---- Catalog views and functions ---------------------------------------------------------

struct ViewCase {
    const char* name;
    const char* version;
    const char* sql;
    std::vector<std::pair<const char*, ColumnType>> columns;
    std::vector<std::vector<const char*>> rows; // "NULL" for NULL, "GUID" for any uniqueidentifier
};

class Views : public testing::TestWithParam<ViewCase> {};

std::string shown(const Value& v, ColumnType t)
{
    if (std::holds_alternative<std::monostate>(v))
        return "NULL";
    if (t == ColumnType::UniqueIdentifier)
        return std::get<std::string>(v).size() == 36 ? "GUID" : "not a GUID";
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return std::to_string(*n);
    return std::get<std::string>(v);
}

TEST_P(Views, ReturnTheirColumnsAndRows)
{
    const ViewCase& c = GetParam();
    Catalogue cat = server(c.version);
    SessionSettings session;
    const BatchResult r = executeBatch(c.sql, cat, session);
    ASSERT_TRUE(r.errorNumbers().empty()) << r.errorNumbers().front();
    const RowSet& rs = *r.rowSets().at(0);
    ASSERT_EQ(rs.columns.size(), c.columns.size());
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(rs.columns[i].name, c.columns[i].first);
        EXPECT_EQ(rs.columns[i].type, c.columns[i].second) << rs.columns[i].name;
    }
    std::vector<std::vector<std::string>> got;
    for (const auto& row : rs.rows) {
        got.emplace_back();
        for (std::size_t i = 0; i < row.size(); ++i)
            got.back().push_back(shown(row[i], rs.columns[i].type));
    }
    std::vector<std::vector<std::string>> expected;
    for (const auto& row : c.rows)
        expected.emplace_back(row.begin(), row.end());
    EXPECT_EQ(got, expected);
}

constexpr auto kNVarChar = ColumnType::NVarChar;
constexpr auto kInt = ColumnType::Int;
constexpr auto kGuid = ColumnType::UniqueIdentifier;

INSTANTIATE_TEST_SUITE_P(
    Sql, Views,
    testing::Values(
        ViewCase{"DatabasesByName2008",
                 k2008,
                 "SELECT name, database_id, recovery_model_desc, log_reuse_wait_desc, state_desc "
                 "FROM sys.databases WHERE name = N'held'",
                 {{"name", kNVarChar},
                  {"database_id", kInt},
                  {"recovery_model_desc", kNVarChar},
                  {"log_reuse_wait_desc", kNVarChar},
                  {"state_desc", kNVarChar}},
                 {{"Held", "5", "SIMPLE", "ACTIVE_TRANSACTION", "ONLINE"}}},
        ViewCase{"DatabasesAnyOrderWithReplica2022",
                 k2022,
                 "SELECT replica_id, state_desc, name FROM sys.databases WHERE name = N'InAg'",
                 {{"replica_id", kGuid}, {"state_desc", kNVarChar}, {"name", kNVarChar}},
                 {{"GUID", "ONLINE", "InAg"}}},
        ViewCase{"ReplicaNullOutsideAGroup2012",
                 k2012,
                 "SELECT name, replica_id FROM sys.databases WHERE name = N'Orders'",
                 {{"name", kNVarChar}, {"replica_id", kGuid}},
                 {{"Orders", "NULL"}}},
        ViewCase{"MirroringOfAMirroredDatabase2005",
                 k2005,
                 "SELECT database_id, mirroring_guid FROM sys.database_mirroring WHERE "
                 "database_id = DB_ID(N'Mirrored')",
                 {{"database_id", kInt}, {"mirroring_guid", kGuid}},
                 {{"8", "GUID"}}},
        ViewCase{"MirroringNullWhenNotMirrored2019",
                 k2019,
                 "SELECT mirroring_guid, database_id FROM sys.database_mirroring WHERE "
                 "database_id = DB_ID(N'Orders')",
                 {{"mirroring_guid", kGuid}, {"database_id", kInt}},
                 {{"NULL", "2"}}},
        ViewCase{"MirroringOfNoSuchDatabase2019",
                 k2019,
                 "SELECT database_id FROM sys.database_mirroring WHERE database_id = "
                 "DB_ID(N'nope')",
                 {{"database_id", kInt}},
                 {}},
        ViewCase{"DbIdAndDbName2022",
                 k2022,
                 "USE Imports SELECT DB_ID(N'Scratch'), DB_ID(), DB_NAME(), DB_ID(N'nope')",
                 {{"", kInt}, {"", kInt}, {"", kNVarChar}, {"", kInt}},
                 {{"3", "4", "Imports", "NULL"}}},
        // NULL where no log backup can run: SIMPLE (master, Scratch, Held), no full backup
        // (NoBackup).
        ViewCase{"RecoveryStatusOfEveryDatabase2008",
                 k2008,
                 "SELECT database_id, last_log_backup_lsn FROM sys.database_recovery_status",
                 {{"database_id", kInt}, {"last_log_backup_lsn", ColumnType::Numeric}},
                 {{"1", "NULL"},
                  {"2", "32000000010000001"},
                  {"3", "NULL"},
                  {"4", "34000000010000001"},
                  {"5", "NULL"},
                  {"6", "36000000010000001"},
                  {"7", "NULL"},
                  {"8", "38000000010000001"}}},
        ViewCase{"RecoveryStatusGuidByDbId2005",
                 k2005,
                 "SELECT database_guid FROM master.sys.database_recovery_status WHERE "
                 "database_id = DB_ID(N'orders')",
                 {{"database_guid", kGuid}},
                 {{"GUID"}}},
        ViewCase{"DefaultBackupPath2019",
                 k2019,
                 "SELECT SERVERPROPERTY('InstanceDefaultBackupPath')",
                 {{"", ColumnType::Variant}},
                 {{"C:\\Backup"}}},
        ViewCase{"NoDefaultBackupPathBefore2019",
                 k2017,
                 "SELECT SERVERPROPERTY('InstanceDefaultBackupPath')",
                 {{"", ColumnType::Variant}},
                 {{"NULL"}}},
        ViewCase{"RegistryReadBySysadmin2008R2",
                 k2008R2,
                 "EXEC xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                 "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'",
                 {{"Value", kNVarChar}, {"Data", kNVarChar}},
                 {{"BackupDirectory", "C:\\Backup"}}},
        ViewCase{"RegistryReadOfAnotherValue2012",
                 k2012,
                 "EXEC master..xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                 "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'DefaultData'",
                 {{"Value", kNVarChar}, {"Data", kNVarChar}},
                 {}},
        ViewCase{"MaxPrecision2000",
                 k2000,
                 "SELECT @@MAX_PRECISION",
                 {{"", ColumnType::TinyInt}},
                 {{"38"}}}),
    rows::name);

// ---- sys.dm_exec_requests ----------------------------------------------------------------

// Another connection's requests while the reading one (session 55) runs its SELECT: a shrink
// half way through its time, a backup past its time, a checkpoint, which reports no progress.
struct Others {
    explicit Others(RequestTable& table)
    {
        const Clock::time_point now = Clock::now();
        auto add = [&](int session, const char* command, int db, double startedAgo,
                       double seconds) {
            RunningRequest r;
            r.sessionId = session;
            r.command = command;
            r.databaseId = db;
            r.waiting = true;
            r.progressStart = now - std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(startedAgo));
            r.progressSeconds = seconds;
            registrations.push_back(std::make_unique<RequestTable::Registration>(table, r));
        };
        add(60, "DbccFilesCompact", 2, 1.5, 3);
        add(61, "BACKUP LOG", 2, 5, 2);
        add(62, "CHECKPOINT", 3, 0, 0);
    }
    std::vector<std::unique_ptr<RequestTable::Registration>> registrations;
};

struct RequestsCase {
    const char* name;
    const char* version;
    const char* login;
    const char* sql;
    std::vector<std::pair<const char*, ColumnType>> columns;
    std::vector<std::vector<std::string>> rows; // percent_complete as a whole number
};

class Requests : public testing::TestWithParam<RequestsCase> {};

TEST_P(Requests, ShowTheSessionsOwnOrEverySessionsToASysadmin)
{
    const RequestsCase& c = GetParam();
    Catalogue cat = server(c.version);
    RequestTable table;
    SessionSettings session;
    session.spid = 55;
    session.user = c.login;
    BatchResult r;
    {
        Others others(table);
        r = executeBatch(c.sql, cat, table, session);
    }
    EXPECT_TRUE(table.empty()) << "the SELECT left the table when it ended";
    ASSERT_TRUE(r.errorNumbers().empty()) << r.errorNumbers().front();
    const RowSet& rs = *r.rowSets().at(0);
    ASSERT_EQ(rs.columns.size(), c.columns.size());
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(rs.columns[i].name, c.columns[i].first);
        EXPECT_EQ(rs.columns[i].type, c.columns[i].second) << rs.columns[i].name;
        EXPECT_FALSE(rs.columns[i].nullable) << rs.columns[i].name;
    }
    std::vector<std::vector<std::string>> got;
    for (const auto& row : rs.rows) {
        got.emplace_back();
        for (const Value& v : row) {
            if (const auto* d = std::get_if<double>(&v))
                got.back().push_back(std::to_string(static_cast<int>(std::floor(*d))));
            else if (const auto* n = std::get_if<std::int64_t>(&v))
                got.back().push_back(std::to_string(*n));
            else
                got.back().push_back(std::get<std::string>(v));
        }
    }
    EXPECT_EQ(got, c.rows);
}

constexpr auto kSmallInt = ColumnType::SmallInt;
constexpr auto kReal = ColumnType::Real;
const std::vector<std::pair<const char*, ColumnType>> kRequestColumns = {
    {"session_id", kSmallInt},
    {"command", ColumnType::NVarChar},
    {"database_id", kSmallInt},
    {"percent_complete", kReal},
    {"status", ColumnType::NVarChar}};

INSTANTIATE_TEST_SUITE_P(
    Sql, Requests,
    testing::Values(
        RequestsCase{"SysadminSeesEverySession2022",
                     k2022,
                     "sa",
                     "SELECT * FROM sys.dm_exec_requests ORDER BY session_id",
                     kRequestColumns,
                     {{"55", "SELECT", "1", "0", "running"},
                      {"60", "DbccFilesCompact", "2", "50", "suspended"},
                      {"61", "BACKUP LOG", "2", "100", "suspended"},
                      {"62", "CHECKPOINT", "3", "0", "suspended"}}},
        RequestsCase{"LoginSeesItsOwnSessionOnly2005",
                     k2005,
                     "operator",
                     "USE Scratch SELECT session_id, command, database_id, percent_complete, "
                     "status FROM sys.dm_exec_requests",
                     kRequestColumns,
                     {{"55", "SELECT", "3", "0", "running"}}},
        RequestsCase{"SysadminAsksForAnotherSession2016",
                     k2016,
                     "sa",
                     "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = 60",
                     {{"percent_complete", kReal}},
                     {{"50"}}},
        RequestsCase{"LoginAsksForAnotherSession2016",
                     k2016,
                     "operator",
                     "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = 60",
                     {{"percent_complete", kReal}},
                     {}},
        RequestsCase{"SessionWithoutARequest2019",
                     k2019,
                     "sa",
                     "SELECT command FROM master.sys.dm_exec_requests WHERE session_id = 70",
                     {{"command", ColumnType::NVarChar}},
                     {}}),
    rows::name);

// A statement that takes its time stands in the request table while it waits, where another
// connection reads it; a cancel meanwhile ends the batch there without its effect.
struct SlowCase {
    const char* name;
    const char* sql; // followed by PRINT 'after', which shows whether the batch went on
    double Faults::*fault;
    const char* command;
    bool reportsProgress;
    const char* database; // whose log the statement changes
    std::int64_t DbFile::*changed;
    std::int64_t before;
    std::int64_t after;
};

class SlowStatements : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowStatements, ShowWhileTheyWaitAndACancelLeavesThemUndone)
{
    const SlowCase& c = GetParam();
    Catalogue cat = server(k2022);
    cat.faults.*c.fault = 2;
    RequestTable table;
    SessionSettings session;
    session.spid = 51;
    SessionSettings watcher; // sa on another connection
    watcher.spid = 52;
    std::vector<double> waits;
    std::vector<std::vector<Value>> seen;
    bool cancel = true;
    const WaitFunction wait = [&](double seconds) {
        waits.push_back(seconds);
        const BatchResult view =
            executeBatch("SELECT command, status, percent_complete FROM sys.dm_exec_requests WHERE "
                         "session_id = 51",
                         cat, table, watcher);
        seen = view.rowSets().at(0)->rows;
        return !cancel;
    };
    auto printedAfter = [](const BatchResult& r) {
        for (const Message* m : r.messages())
            if (m->text == "after")
                return true;
        return false;
    };
    auto value = [&] { return logOf(cat, c.database).*c.changed; };
    const std::string sql = std::string(c.sql) + " PRINT 'after'";

    BatchResult r = executeBatch(sql, cat, table, session, wait);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(waits, std::vector<double>{2});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<std::string>(seen[0][0]), c.command);
    EXPECT_EQ(std::get<std::string>(seen[0][1]), "suspended");
    const double percent = std::get<double>(seen[0][2]);
    EXPECT_GE(percent, 0);
    EXPECT_LT(percent, c.reportsProgress ? 5 : 1e-9) << "read as the wait began";
    EXPECT_FALSE(printedAfter(r));
    EXPECT_EQ(value(), c.before) << "cancelled, the statement did nothing";
    EXPECT_TRUE(table.empty());

    cancel = false;
    r = executeBatch(sql, cat, table, session, wait);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(printedAfter(r));
    EXPECT_EQ(value(), c.after);
    EXPECT_TRUE(table.empty());

    cat.faults.*c.fault = 0;
    waits.clear();
    executeBatch(sql, cat, table, session, wait);
    EXPECT_TRUE(waits.empty()) << "without the fault it takes no time";
}

INSTANTIATE_TEST_SUITE_P(
    Sql, SlowStatements,
    testing::Values(
        SlowCase{"Shrink", "USE Orders DBCC SHRINKFILE (Orders_log, 1)", &Faults::shrinkSeconds,
                 "DbccFilesCompact", true, "Orders", &DbFile::sizeKb, 10240, 4096},
        SlowCase{"Backup", "BACKUP LOG Orders TO DISK = N'C:\\Orders.trn'", &Faults::backupSeconds,
                 "BACKUP LOG", true, "Orders", &DbFile::usedKb, 4096, 0},
        SlowCase{"Checkpoint", "USE Scratch CHECKPOINT", &Faults::checkpointDelaySeconds,
                 "CHECKPOINT", false, "Scratch", &DbFile::usedKb, 2048, 0}),
    rows::name);

// Live connections never share a session id, and an ended one's id goes to the next, as a
// real server hands them out: the lowest free one from 51 on, up to smallint's end.
TEST(SessionIdsTest, LowestFreeFrom51AndNoneTwiceAtOnce)
{
    SessionIds ids;
    EXPECT_EQ(ids.acquire(), 51);
    EXPECT_EQ(ids.acquire(), 52);
    EXPECT_EQ(ids.acquire(), 53);
    ids.release(52);
    EXPECT_EQ(ids.acquire(), 52);
    EXPECT_EQ(ids.acquire(), 54);
    for (int id = 55; id <= 32767; ++id)
        ASSERT_EQ(ids.acquire(), id);
    EXPECT_THROW(ids.acquire(), std::runtime_error);
    ids.release(100);
    EXPECT_EQ(ids.acquire(), 100);
}

// ---- Log backups to files ------------------------------------------------------------------

// The chain as the tool reads it, with the exact state batch: a log backup keeps it and moves
// last_log_backup_lsn on, a switch to SIMPLE breaks it until the next full backup.
TEST(LogBackupChain, ABackupKeepsItAndSimpleBreaksIt)
{
    Catalogue cat = server(k2022);
    SessionSettings session;
    auto lsn = [&](const char* db) -> std::string {
        const std::string name(db);
        const BatchResult r = executeBatch(
            "SELECT recovery_model_desc, replica_id FROM sys.databases WHERE name = N'" + name +
                "' SELECT mirroring_guid FROM sys.database_mirroring WHERE database_id = "
                "DB_ID(N'" +
                name +
                "') SELECT last_log_backup_lsn FROM "
                "sys.database_recovery_status WHERE database_id = DB_ID(N'" +
                name + "')",
            cat, session);
        EXPECT_EQ(r.rowSets().size(), 3u);
        const Value& v = r.rowSets().at(2)->rows.at(0).at(0);
        return std::holds_alternative<std::monostate>(v) ? "NULL" : std::get<std::string>(v);
    };
    const std::string before = lsn("Orders");
    EXPECT_NE(before, "NULL");
    BatchResult r =
        executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Backup\\Orders.trn'", cat, session);
    EXPECT_TRUE(r.errorNumbers().empty());
    const std::string after = lsn("Orders");
    EXPECT_NE(after, "NULL") << "a log backup keeps the chain";
    EXPECT_GT(after, before) << "and moves the LSN on";

    executeBatch("ALTER DATABASE Orders SET RECOVERY SIMPLE", cat, session);
    EXPECT_EQ(lsn("Orders"), "NULL");
    executeBatch("ALTER DATABASE Orders SET RECOVERY FULL", cat, session);
    EXPECT_EQ(lsn("Orders"), "NULL") << "broken until the next full backup";
    EXPECT_EQ(lsn("NoBackup"), "NULL");
}

// A second backup to a file adds to it; INIT starts it anew. Each backup tells the batch log
// the file's path and size.
TEST(LogBackupFiles, AppendUnlessInitAndAreReported)
{
    Catalogue cat = server(k2016);
    SessionSettings session;
    auto fileNumber = [](const BatchResult& r) {
        const std::string& t = r.messages().at(0)->text;
        return t.substr(t.rfind(' ') + 1);
    };
    BatchResult r = executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Backup\\o.trn'", cat, session);
    EXPECT_EQ(fileNumber(r), "1.");
    ASSERT_EQ(r.backupFiles.size(), 1u);
    EXPECT_EQ(r.backupFiles[0].path, "C:\\Backup\\o.trn");
    EXPECT_EQ(r.backupFiles[0].database, "Orders");
    EXPECT_EQ(r.backupFiles[0].sizeKb, 4096 + 64) << "the log's 512 pages and the headers";
    EXPECT_EQ(r.backupFiles[0].backups, 1);

    r = executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Backup\\o.trn'", cat, session);
    EXPECT_EQ(fileNumber(r), "2.");
    EXPECT_EQ(r.backupFiles.at(0).sizeKb, 4096 + 64 + 64) << "an empty log adds its headers";
    EXPECT_EQ(r.backupFiles.at(0).backups, 2);

    r = executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Backup\\o.trn' WITH INIT", cat, session);
    EXPECT_EQ(fileNumber(r), "1.");
    EXPECT_EQ(r.backupFiles.at(0).sizeKb, 64);

    r = executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Nowhere\\o.trn'", cat, session);
    EXPECT_TRUE(r.backupFiles.empty()) << "a device that did not open wrote nothing";
}

struct PathCase {
    const char* name;
    bool linux;
    const char* path; // the second backup's; the first went to BACKUP_DIR/first.trn
    // 0: 3201, the folder does not exist; 1: a new file; 2: the first backup's file again
    int file;
};

class BackupPaths : public testing::TestWithParam<PathCase> {};

TEST_P(BackupPaths, AreComparedAsTheServersFileSystemDoes)
{
    const PathCase& c = GetParam();
    const std::string dir = c.linux ? "/var/opt/mssql/backup" : "C:\\SQL\\Backup";
    const std::string sep = c.linux ? "/" : "\\";
    Catalogue cat = Catalogue::fromJson({{"version", k2022},
                                         {"backup_directory", dir},
                                         {"databases",
                                          {{{"name", "master"}},
                                           {{"name", "Db"},
                                            {"files",
                                             {{{"name", "Db_log"},
                                               {"filename", dir + sep + "Db_log.ldf"},
                                               {"type", "log"},
                                               {"size_kb", 1024},
                                               {"used_kb", 512}}}}}}}});
    SessionSettings session;
    const BatchResult first =
        executeBatch("BACKUP LOG Db TO DISK = N'" + dir + sep + "first.trn'", cat, session);
    ASSERT_TRUE(first.errorNumbers().empty()) << first.messages().at(0)->text;
    const BatchResult r =
        executeBatch(std::string("BACKUP LOG Db TO DISK = N'") + c.path + "'", cat, session);
    if (c.file == 0) {
        ASSERT_EQ(r.errorNumbers(), (std::vector<int>{3201, 3013}));
        EXPECT_EQ(r.messages()[0]->text, std::string("Cannot open backup device '") + c.path +
                                             "'. Operating system error 3(The system cannot "
                                             "find the path specified.).");
        return;
    }
    ASSERT_TRUE(r.errorNumbers().empty()) << r.messages().at(0)->text;
    EXPECT_EQ(r.backupFiles.at(0).backups, c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Sql, BackupPaths,
    testing::Values(
        PathCase{"WindowsSamePath", false, "C:\\SQL\\Backup\\first.trn", 2},
        PathCase{"WindowsCaseAndSlashes", false, "c:/sql/BACKUP//FIRST.TRN", 2},
        PathCase{"WindowsBareNameInTheBackupDirectory", false, "first.trn", 2},
        PathCase{"WindowsOtherFile", false, "C:\\SQL\\Backup\\second.trn", 1},
        PathCase{"WindowsSubfolderThatDoesNotExist", false, "C:\\SQL\\Backup\\old\\x.trn", 0},
        PathCase{"WindowsOtherDrive", false, "D:\\SQL\\Backup\\x.trn", 0},
        PathCase{"LinuxSamePathDoubledSlash", true, "/var/opt/mssql/backup//first.trn", 2},
        PathCase{"LinuxBareName", true, "first.trn", 2},
        PathCase{"LinuxCaseIsAnotherFolder", true, "/var/opt/mssql/Backup/first.trn", 0},
        PathCase{"LinuxCaseIsAnotherFile", true, "/var/opt/mssql/backup/FIRST.trn", 1},
        PathCase{"LinuxOtherFolder", true, "/tmp/x.trn", 0}),
    rows::name);

TEST(LogBackupFiles, TheOsErrorFaultFailsEveryDevice)
{
    Catalogue cat = server(k2019);
    cat.faults.backupOsError = 5;
    SessionSettings session;
    const BatchResult r =
        executeBatch("BACKUP LOG Orders TO DISK = N'C:\\Backup\\o.trn'", cat, session);
    ASSERT_EQ(r.errorNumbers(), (std::vector<int>{3201, 3013}));
    EXPECT_EQ(r.messages()[0]->text, "Cannot open backup device 'C:\\Backup\\o.trn'. Operating "
                                     "system error 5(Access is denied.).");
    EXPECT_EQ(logOf(cat, "Orders").usedKb, 4096) << "the log stays as it was";
}

// ---- The new column types on the wire ----------------------------------------------------

TEST(ColumnEncoding, TinyIntUniqueIdentifierAndIntVariantAsTdsDescribesThem)
{
    RowSet rs;
    rs.columns = {{"t", ColumnType::TinyInt, 0, false},
                  {"n", ColumnType::TinyInt, 0, true},
                  {"g", ColumnType::UniqueIdentifier, 0, true},
                  {"v", ColumnType::Variant, 0, true}};
    rs.rows = {{std::int64_t{38}, Value{}, std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                std::int64_t{3}},
               {std::int64_t{255}, std::int64_t{7}, Value{}, Value{}}};
    TokenWriter w(kTds74, "S");
    w.rowSet(rs);
    const std::string bytes = w.take();
    auto hex = [](std::string_view b) {
        std::string out;
        for (unsigned char c : b) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        return out;
    };
    // COLMETADATA: count, then per column user type (4), flags (2), TYPE_INFO, name.
    const std::string expected = std::string("810400") +
                                 // t: INT1TYPE, not nullable
                                 "00000000" + "0000" + "30" + "017400" +
                                 // n: INTNTYPE of 1 byte, nullable
                                 "00000000" + "0100" + "2601" + "016E00" +
                                 // g: GUIDTYPE of 16 bytes
                                 "00000000" + "0100" + "2410" + "016700" +
                                 // v: SSVARIANTTYPE, max 8016 bytes, as real servers declare it
                                 "00000000" + "0100" + "62501F0000" + "017600" +
                                 // 38; NULL; the GUID, its first three groups little-endian;
                                 // a variant of base type INT4TYPE without properties, 3
                                 "D1" + "26" + "00" + "10" + "FF19966F868B11D0B42D00C04FC964FF" +
                                 "06000000" + "3800" + "03000000" +
                                 // 255; 7; NULL; NULL
                                 "D1" + "FF" + "0107" + "00" + "00000000";
    EXPECT_EQ(hex(bytes), expected);
}

// The VLFs' columns: bigint, float, bit and varbinary, fixed-length when not nullable.
TEST(ColumnEncoding, BigIntFloatBitAndVarBinaryAsTdsDescribesThem)
{
    RowSet rs;
    rs.columns = {{"b", ColumnType::BigInt, 0, false},
                  {"f", ColumnType::Float, 0, false},
                  {"x", ColumnType::Bit, 0, false},
                  {"y", ColumnType::VarBinary, 20, true},
                  {"n", ColumnType::BigInt, 0, true}};
    rs.rows = {{std::int64_t{1} << 40, 1.5, std::int64_t{1}, Value{}, Value{}},
               {std::int64_t{-1}, 0.25, std::int64_t{0}, std::string("\x01\x02"), std::int64_t{7}}};
    TokenWriter w(kTds74, "S");
    w.rowSet(rs);
    std::string got;
    for (const unsigned char c : w.take()) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        got += kHex[c >> 4];
        got += kHex[c & 0xF];
    }
    const std::string expected =
        std::string("810500") +
        // b: INT8TYPE, f: FLT8TYPE, x: BITTYPE, not nullable
        "00000000" + "0000" + "7F" + "016200" + //
        "00000000" + "0000" + "3E" + "016600" + //
        "00000000" + "0000" + "32" + "017800" +
        // y: BIGVARBINARYTYPE of at most 20 bytes; n: INTNTYPE of 8
        "00000000" + "0100" + "A51400" + "017900" + //
        "00000000" + "0100" + "2608" + "016E00" +
        // 2^40; 1.5; 1; NULL (0xFFFF); NULL
        "D1" + "0000000000010000" + "000000000000F83F" + "01" + "FFFF" + "00" +
        // -1; 0.25; 0; two bytes; 7
        "D1" + "FFFFFFFFFFFFFFFF" + "000000000000D03F" + "00" + "02000102" + "080700000000000000";
    EXPECT_EQ(got, expected);
}

} // namespace
