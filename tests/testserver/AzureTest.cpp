// The two SQL Azure services as the server plays them: Azure SQL Database (engine edition 5),
// whose session stays in the database it logged into, and Managed Instance (8), an instance
// as 2022 is but for log backups and the recovery model. Their catalogues, each statement per
// service through the executor, and one session over the FreeTDS driver.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;

namespace {

using rows::PrintTo;

Catalogue shipped(const std::string& name)
{
    return Catalogue::fromText(TestServer::catalogue(name));
}

// The first column of every row of the batch's first row set, as text.
std::vector<std::string> firstColumn(const BatchResult& r)
{
    std::vector<std::string> out;
    const auto sets = r.rowSets();
    if (sets.empty())
        return out;
    for (const auto& row : sets.front()->rows) {
        if (const auto* s = std::get_if<std::string>(&row.front()))
            out.push_back(*s);
        else if (const auto* n = std::get_if<std::int64_t>(&row.front()))
            out.push_back(std::to_string(*n));
        else
            out.push_back("NULL");
    }
    return out;
}

} // namespace

TEST(AzureCatalogues, ShippedOnesAreTheServicesInTls)
{
    const struct {
        const char* file;
        int engineEdition;
    } services[] = {{"azure-sqldb", 5}, {"azure-mi", 8}};
    for (const auto& s : services) {
        SCOPED_TRACE(s.file);
        const Catalogue c = shipped(s.file);
        EXPECT_EQ(c.engineEdition, s.engineEdition);
        EXPECT_EQ(c.version, "12.0.2000.8");
        EXPECT_EQ(c.generation.major, 12);
        EXPECT_EQ(c.edition, "SQL Azure");
        EXPECT_EQ(c.encryption, EncryptionSetting::Forced);
        // The service, a build date and the copyright, each on a line of its own.
        EXPECT_EQ(c.versionText.rfind("Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\t", 0), 0u);
        EXPECT_NE(c.versionText.find("\n\tCopyright (C) 2022 Microsoft Corporation"),
                  std::string::npos);
        EXPECT_EQ(std::count(c.versionText.begin(), c.versionText.end(), '\n'), 3);
        int waitingForBackup = 0, heldByTransaction = 0;
        for (const Database& d : c.databases) {
            if (d.name == "master" || d.name == "tempdb" || d.name == "model" || d.name == "msdb")
                continue;
            EXPECT_EQ(d.recovery, "FULL") << d.name;
            waitingForBackup += d.logReuseWait == "LOG_BACKUP";
            heldByTransaction += d.holdsLog == "ACTIVE_TRANSACTION";
        }
        EXPECT_GE(waitingForBackup, 1);
        EXPECT_EQ(heldByTransaction, 1);
        for (const char* awkward : {"Web Shop", "O'Brien", "Repl[Pub]", "销售数据"})
            EXPECT_NE(const_cast<Catalogue&>(c).findDatabase(awkward), nullptr) << awkward;
    }
}

namespace {

struct VersionCase {
    const char* name;
    const char* fields; // the catalogue's fields beside master, as JSON
    int engineEdition;  // 0: refused
    const char* detail; // the refusal's start, or what the catalogue's @@VERSION begins with
};

const VersionCase kVersions[] = {
    {"AzureSqlDatabaseDefaults", R"({"engine_edition": 5})", 5,
     "Microsoft SQL Azure (RTM) - 12.0.2000.8"},
    {"ManagedInstanceAsTwelve", R"({"engine_edition": 8, "version": "12.0"})", 8,
     "Microsoft SQL Azure (RTM) - 12.0.2000.8"},
    {"Sql2014IsEnterpriseByDefault", R"({"version": "12.0"})", 3, "Microsoft SQL Server 2014"},
    {"AzureWithAnotherVersion", R"({"engine_edition": 5, "version": "16.0"})", 0,
     "\"engine_edition\" 5 is SQL Azure, whose version is 12.0 (12.0.2000.8), not 16.0"},
    {"AzureTextOnAnEnterpriseServer",
     R"({"version": "12.0", "version_text": "Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\tCopyright"})",
     0,
     "\"version_text\" is that of SQL Azure, engine edition 5 (Azure SQL Database) or 8 "
     "(Managed Instance), but \"engine_edition\" is not given"},
    {"AzureEditionUnderA2014Text",
     R"({"version": "12.0", "version_text": "Microsoft SQL Server 2014 - 12.0.2000.8 (X64) \n\tTESTSRV", "engine_edition": 8})",
     0,
     "\"engine_edition\" 8 is SQL Azure, whose @@VERSION begins \"Microsoft SQL Azure\", but "
     "\"version_text\" says Microsoft SQL Server 2014 - 12.0.2000.8 (X64) "},
    {"AzureEditionUnderAStandardText",
     R"({"version": "12.0", "version_text": "Microsoft SQL Server 2014 - 12.0.2000.8 (X64) \n\tStandard Edition (64-bit) on Windows NT 6.3", "engine_edition": 5})",
     0, "\"engine_edition\" 5 is SQL Azure"},
};

class VersionTwelveServers : public testing::TestWithParam<VersionCase> {};

} // namespace

TEST_P(VersionTwelveServers, EngineEditionAndVersionAgree)
{
    const VersionCase& v = GetParam();
    json catalogue = json::parse(v.fields);
    catalogue["databases"] = json::array({{{"name", "master"}}});
    if (v.engineEdition == 0) {
        try {
            Catalogue::fromJson(catalogue);
            FAIL() << "accepted";
        } catch (const CatalogueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(v.detail, 0), 0u) << e.what();
        }
        return;
    }
    const Catalogue c = Catalogue::fromJson(catalogue);
    EXPECT_EQ(c.engineEdition, v.engineEdition);
    EXPECT_EQ(c.generation.major, 12);
    EXPECT_EQ(c.versionText.rfind(v.detail, 0), 0u) << c.versionText;
    EXPECT_EQ(c.encryption,
              v.engineEdition == 3 ? EncryptionSetting::Login : EncryptionSetting::Forced);
}

INSTANTIATE_TEST_SUITE_P(Azure, VersionTwelveServers, testing::ValuesIn(kVersions), rows::name);

namespace {

struct StatementCase {
    const char* name;
    const char* catalogue; // azure-sqldb or azure-mi
    const char* database;  // where the session is
    const char* sql;
    std::vector<int> errors;         // in order
    std::vector<std::string> column; // the first column of the first row set, when errors is empty
    const char* text = nullptr;      // the first error's whole text
};

const StatementCase kStatements[] = {
    {"SqlDbEngineEdition",
     "azure-sqldb",
     "master",
     "SELECT SERVERPROPERTY('EngineEdition')",
     {},
     {"5"}},
    {"MiEngineEdition", "azure-mi", "master", "SELECT SERVERPROPERTY('EngineEdition')", {}, {"8"}},
    {"SqlDbEdition", "azure-sqldb", "pubs", "SELECT SERVERPROPERTY('Edition')", {}, {"SQL Azure"}},
    {"SqlDbListFromMaster",
     "azure-sqldb",
     "master",
     "SELECT name FROM sys.databases",
     {},
     {"master", "pubs", "Northwind", "销售数据", "Web Shop", "O'Brien", "Repl[Pub]"}},
    {"SqlDbListFromAUserDatabase",
     "azure-sqldb",
     "O'Brien",
     "SELECT name FROM sys.databases",
     {},
     {"master", "O'Brien"}},
    {"SqlDbFindsItsOwnDatabaseByName",
     "azure-sqldb",
     "Web Shop",
     "SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'Web Shop'",
     {},
     {"LOG_BACKUP"}},
    {"SqlDbLogFiles",
     "azure-sqldb",
     "Repl[Pub]",
     "SELECT name, physical_name, size FROM sys.database_files WHERE type_desc = N'LOG'",
     {},
     {"log"}},
    {"SqlDbFilesByType",
     "azure-sqldb",
     "pubs",
     "SELECT type_desc FROM sys.database_files WHERE type = 0",
     {},
     {"ROWS"}},
    {"MiLogFiles",
     "azure-mi",
     "pubs",
     "SELECT name FROM sys.database_files WHERE type_desc = N'LOG'",
     {},
     {"pubs_log"}},
    {"SqlDbUseOfAnotherDatabase",
     "azure-sqldb",
     "pubs",
     "USE master",
     {40508},
     {},
     "USE statement is not supported to switch between databases. Use a new connection to "
     "connect to a different database."},
    {"SqlDbUseOfItsOwnDatabase",
     "azure-sqldb",
     "pubs",
     "USE [PUBS] SELECT DB_NAME()",
     {},
     {"pubs"}},
    {"SqlDbUseOfAnUnknownDatabase", "azure-sqldb", "pubs", "USE nowhere", {911}, {}},
    {"MiUse", "azure-mi", "master", "USE [Repl[Pub]]] SELECT DB_NAME()", {}, {"Repl[Pub]"}},
    {"SqlDbBackupLog",
     "azure-sqldb",
     "pubs",
     "BACKUP LOG pubs TO DISK = N'x.trn'",
     {40510},
     {},
     "Statement 'BACKUP LOG' is not supported in this version of SQL Server."},
    {"MiBackupLogToDisk",
     "azure-mi",
     "master",
     "BACKUP LOG pubs TO DISK = N'C:\\Backup\\pubs.trn'",
     {40510},
     {}},
    {"SqlDbRecovery",
     "azure-sqldb",
     "pubs",
     "ALTER DATABASE pubs SET RECOVERY SIMPLE",
     {40517},
     {},
     "Keyword or statement option 'RECOVERY' is not supported in this version of SQL Server."},
    {"MiRecovery",
     "azure-mi",
     "master",
     "ALTER DATABASE pubs SET RECOVERY SIMPLE",
     {5008},
     {},
     "This ALTER DATABASE statement is not supported. Correct the syntax and execute the "
     "statement again."},
    {"SqlDbSysdatabases",
     "azure-sqldb",
     "master",
     "SELECT name FROM master.dbo.sysdatabases",
     {208},
     {}},
    {"MiSysdatabases",
     "azure-mi",
     "master",
     "SELECT name FROM master.dbo.sysdatabases",
     {},
     {"master", "tempdb", "model", "msdb", "pubs", "Northwind", "销售数据", "Web Shop", "Repl[Pub]",
      "O'Brien"}},
    {"SqlDbHelpfile", "azure-sqldb", "pubs", "EXEC sp_helpfile", {}, {"data_0", "log"}},
    {"MiHelpfile", "azure-mi", "pubs", "EXEC sp_helpfile", {}, {"pubs", "pubs_log"}},
};

class ServiceStatements : public testing::TestWithParam<StatementCase> {};

} // namespace

TEST_P(ServiceStatements, AnswerAsTheServiceDoes)
{
    const StatementCase& s = GetParam();
    Catalogue c = shipped(s.catalogue);
    SessionSettings session;
    session.user = "dba";
    session.database = s.database;
    const BatchResult r = executeBatch(s.sql, c, session);
    EXPECT_EQ(r.errorNumbers(), s.errors);
    if (s.errors.empty()) {
        EXPECT_EQ(firstColumn(r), s.column);
    }
    if (s.text) {
        ASSERT_FALSE(r.messages().empty());
        EXPECT_EQ(r.messages().front()->text, s.text);
        EXPECT_EQ(r.messages().front()->severity, 16);
    }
    // A refused statement changes nothing: the session stays, the log still waits.
    if (!s.errors.empty()) {
        EXPECT_EQ(session.database, s.database);
    }
    EXPECT_EQ(c.findDatabase("pubs")->recovery, "FULL");
}

INSTANTIATE_TEST_SUITE_P(Azure, ServiceStatements, testing::ValuesIn(kStatements), rows::name);

// The batch a client sends OK with on a connection opened to the database: the shrink runs
// there, and the database's row says what still holds its log.
TEST(AzureSqlDatabase, ShrinksTheLogOfTheDatabaseItLoggedInto)
{
    Catalogue c = shipped("azure-sqldb");
    SessionSettings session;
    session.user = "dba";
    session.database = "Web Shop";
    const std::int64_t before = c.findDatabase("Web Shop")->files.back().sizeKb;
    const BatchResult r = executeBatch("CHECKPOINT DBCC SHRINKFILE ([log], 1) SELECT "
                                       "log_reuse_wait_desc FROM sys.databases WHERE name = N'Web "
                                       "Shop'",
                                       c, session);
    EXPECT_TRUE(r.errorNumbers().empty());
    ASSERT_EQ(r.rowSets().size(), 2u); // SHRINKFILE's row, then the database's
    const auto& wait = r.rowSets().back()->rows;
    ASSERT_EQ(wait.size(), 1u);
    EXPECT_EQ(std::get<std::string>(wait[0][0]), "LOG_BACKUP");
    EXPECT_LT(c.findDatabase("Web Shop")->files.back().sizeKb, before);
}

// Over the FreeTDS driver, wholly in TLS: the login names a user database, and the session
// works in it as a client of Azure SQL Database does.
TEST(AzureSqlDatabase, SessionOverTheDriver)
{
    TestServer server(TestServer::catalogue("azure-sqldb"));
    {
        probe::Connection c;
        ASSERT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1", "O'Brien")),
                  probe::Rc::Success);
        EXPECT_EQ(c.column("SELECT name FROM sys.databases"),
                  (std::vector<std::string>{"master", "O'Brien"}));
        const auto files = c.run(
            "SELECT name, physical_name, size FROM sys.database_files WHERE type_desc = N'LOG'");
        ASSERT_FALSE(files.empty());
        ASSERT_EQ(files[0].rows.size(), 1u);
        EXPECT_EQ(files[0].rows[0][0], "log");
        EXPECT_EQ(files[0].rows[0][2], "6400"); // 51200 KB in 8-KB pages

        const auto ok = c.run("CHECKPOINT DBCC SHRINKFILE ([log], 1) SELECT log_reuse_wait_desc "
                              "FROM sys.databases WHERE name = N'O''Brien'");
        std::string all;
        bool waits = false;
        for (const probe::Step& s : ok) {
            all += s.allText();
            EXPECT_NE(s.rc, probe::Rc::Error) << s.allText();
            for (const auto& row : s.rows)
                waits = waits || row[0] == "LOG_BACKUP";
        }
        EXPECT_TRUE(waits) << all;

        const auto use = c.run("USE master");
        ASSERT_FALSE(use.empty());
        EXPECT_EQ(use[0].rc, probe::Rc::Error);
        EXPECT_TRUE(use[0].hasNative(40508)) << use[0].allText();
        EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{"O'Brien"});
    }
    {
        probe::Connection c;
        EXPECT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1", "Nowhere")),
                  probe::Rc::Error);
        std::vector<int> natives;
        for (const probe::Diagnostic& d : c.connectDiagnostics())
            natives.push_back(d.native);
        EXPECT_NE(std::find(natives.begin(), natives.end(), 4060), natives.end());
        EXPECT_NE(std::find(natives.begin(), natives.end(), 18456), natives.end());
    }
    const auto logins = server.logins();
    ASSERT_EQ(logins.size(), 2u);
    for (const json& l : logins)
        EXPECT_EQ(l["tls"], "session") << l.dump();
}
