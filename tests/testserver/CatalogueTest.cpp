// The catalogue as the server loads it: what each field means when given and when left out,
// and the catalogues it refuses at start.

#include "model/Catalogue.h"

#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;

namespace {

json minimal(const std::string& version = "16.0.4085.2")
{
    return {{"version", version}, {"databases", {{{"name", "master"}}}}};
}

} // namespace

TEST(CatalogueFields, DefaultsWhenLeftOut)
{
    json j = minimal();
    j["logins"] = {{{"name", "SA"}}, {{"name", "operator"}}};
    j["databases"].push_back({{"name", "Sales"}});
    const Catalogue c = Catalogue::fromJson(j);
    EXPECT_EQ(c.engineEdition, 3) << "the edition that the real @@VERSION names, Developer";
    EXPECT_EQ(c.edition, "Developer Edition (64-bit)");
    EXPECT_TRUE(c.logins[0].sysadmin) << "sa is sysadmin, whatever its spelling";
    EXPECT_FALSE(c.logins[1].sysadmin);
    const Database& d = c.databases[1];
    EXPECT_EQ(d.holdsLog, "");
    EXPECT_EQ(d.logReuseWait, "NOTHING");
    EXPECT_EQ(d.availabilityGroup, "");
    EXPECT_FALSE(d.mirrored);
    EXPECT_TRUE(d.owners.empty());
    EXPECT_TRUE(d.databaseBackup);
    EXPECT_FALSE(d.dboptionDenied);

    json none = minimal();
    EXPECT_TRUE(Catalogue::fromJson(none).logins.at(0).sysadmin) << "the default login sa";
}

// Without "directories" the folders that exist are the backup directory and those that hold
// the catalogue's files; a server whose paths begin with '/' is a Linux server.
TEST(CatalogueFields, DirectoriesDefaultToTheBackupDirectoryAndTheFilesFolders)
{
    json j = minimal();
    j["backup_directory"] = "C:\\Backup";
    j["databases"][0]["files"] = {{{"name", "m"}, {"filename", "D:\\Data\\m.mdf"}, {"size_kb", 64}},
                                  {{"name", "l"}, {"filename", "E:\\l.ldf"}, {"size_kb", 64}}};
    const Catalogue windows = Catalogue::fromJson(j);
    EXPECT_FALSE(windows.linuxPaths);
    EXPECT_EQ(windows.directories, (std::vector<std::string>{"C:\\Backup", "D:\\Data", "E:\\"}));

    j["directories"] = {"G:\\Dumps"};
    EXPECT_EQ(Catalogue::fromJson(j).directories, std::vector<std::string>{"G:\\Dumps"})
        << "given, the list is all there is";

    json linux = minimal();
    linux["databases"][0]["files"] = {
        {{"name", "m"}, {"filename", "/var/opt/mssql/data/master.mdf"}, {"size_kb", 64}}};
    const Catalogue onLinux = Catalogue::fromJson(linux);
    EXPECT_TRUE(onLinux.linuxPaths);
    EXPECT_TRUE(onLinux.backupDirectory.empty());
    EXPECT_EQ(onLinux.directories, std::vector<std::string>{"/var/opt/mssql/data"});
}

// @@VERSION of a SQL Server 2022 Express on Linux.
constexpr const char* kExpressOnLinux =
    "Microsoft SQL Server 2022 (RTM-CU9) (KB5030731) - 16.0.4085.2 (X64) \n\tSep 27 2023 "
    "12:05:43 \n\tCopyright (C) 2022 Microsoft Corporation\n\tExpress Edition (64-bit) on Linux "
    "(MIRACLE LINUX 9.2 (Feige)) <X64>";

TEST(CatalogueFields, ReadAsGiven)
{
    json j = minimal();
    j["version_text"] = kExpressOnLinux;
    j["engine_edition"] = 4;
    j["logins"] = {{{"name", "sa"}, {"sysadmin", false}},
                   {{"name", "operator"}, {"sysadmin", true}}};
    j["databases"].push_back({{"name", "Sales"},
                              {"holds_log", "active_transaction"},
                              {"availability_group", "AG1"},
                              {"owners", {"operator", "SA"}},
                              {"database_backup", false}});
    j["databases"].push_back({{"name", "Mirror"},
                              {"mirrored", true},
                              {"holds_log", "DATABASE_MIRRORING"},
                              {"log_reuse_wait", "LOG_BACKUP"}});
    const Catalogue c = Catalogue::fromJson(j);
    EXPECT_EQ(c.versionText, kExpressOnLinux);
    EXPECT_EQ(c.engineEdition, 4);
    EXPECT_EQ(c.edition, "Express Edition (64-bit)");
    EXPECT_FALSE(c.logins[0].sysadmin);
    EXPECT_TRUE(c.logins[1].sysadmin);
    const Database& sales = c.databases[1];
    EXPECT_EQ(sales.holdsLog, "ACTIVE_TRANSACTION");
    EXPECT_EQ(sales.logReuseWait, "ACTIVE_TRANSACTION") << "what holds the log is reported";
    EXPECT_EQ(sales.availabilityGroup, "AG1");
    EXPECT_EQ(sales.owners, (std::vector<std::string>{"operator", "SA"}));
    EXPECT_FALSE(sales.databaseBackup);
    const Database& mirror = c.databases[2];
    EXPECT_TRUE(mirror.mirrored);
    EXPECT_EQ(mirror.holdsLog, "DATABASE_MIRRORING");
    EXPECT_EQ(mirror.logReuseWait, "LOG_BACKUP");
}

namespace {

using rows::PrintTo;

struct EditionCase {
    const char* name;
    const char* versionText;
    int engineEditionGiven; // 0: left out
    int engineEdition;
    const char* edition; // SERVERPROPERTY('Edition')
};

const EditionCase kEditions[] = {
    {"ExpressTextAlone", kExpressOnLinux, 0, 4, "Express Edition (64-bit)"},
    {"ExpressWithAdvancedServices",
     "Microsoft SQL Server 2022 - 16.0.4085.2 (X64) \n\tExpress Edition with Advanced Services "
     "(64-bit) on Windows 10 Pro 10.0 <X64>",
     4, 4, "Express Edition with Advanced Services (64-bit)"},
    {"EvaluationIsEnterprise",
     "Microsoft SQL Server 2022 - 16.0.4085.2 (X64) \n\tEnterprise Evaluation Edition (64-bit) "
     "on Windows Server 2022 Standard 10.0 <X64>\n",
     0, 3, "Enterprise Evaluation Edition (64-bit)"},
    {"WebIsStandard",
     "Microsoft SQL Server 2022 - 16.0.4085.2 (X64) \n\tWeb Edition (64-bit) on Windows Server "
     "2022 Standard 10.0 <X64>",
     2, 2, "Web Edition (64-bit)"},
    // A text that names no edition leaves the engine edition to the catalogue.
    {"NoEditionInTheText", "TESTSRV", 4, 4, "Express Edition (64-bit)"},
    {"NoEditionNorEngineEdition", "TESTSRV", 0, 3, "Enterprise Edition (64-bit)"},
};

class Editions : public testing::TestWithParam<EditionCase> {};

TEST_P(Editions, EngineEditionAndEditionFollowTheVersionText)
{
    const EditionCase& e = GetParam();
    json j = minimal();
    j["version_text"] = e.versionText;
    if (e.engineEditionGiven)
        j["engine_edition"] = e.engineEditionGiven;
    const Catalogue c = Catalogue::fromJson(j);
    EXPECT_EQ(c.engineEdition, e.engineEdition);
    EXPECT_EQ(c.edition, e.edition);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Editions, testing::ValuesIn(kEditions), rows::name);

// A catalogue of the given generation with logins sa and operator, master and one database,
// Sales, whose fields the row sets.
json withSales(const std::string& version, const json& sales)
{
    json j = minimal(version);
    j["logins"] = {{{"name", "sa"}}, {{"name", "operator"}, {"password", "op"}}};
    json db = {{"name", "Sales"}};
    db.update(sales);
    j["databases"].push_back(db);
    return j;
}

constexpr const char* k2000 = "8.00.2039";
constexpr const char* k2005 = "9.00.5000";
constexpr const char* k2008R2 = "10.50.6000.34";
constexpr const char* k2012 = "11.0.3156.0";
constexpr const char* k2014 = "12.0.5223.6";
constexpr const char* k2016 = "13.0.5026.0";
constexpr const char* k2017 = "14.0.3025.34";
constexpr const char* k2019 = "15.0.4236.7";
constexpr const char* k2022 = "16.0.4085.2";

// A catalogue file's text, written as JSON or as raw text for what is not JSON.
struct CatalogueText {
    CatalogueText(const json& j) : text(j.dump()) {}
    CatalogueText(const char* raw) : text(raw) {}
    std::string text;
};

struct BadCatalogue {
    const char* name;
    CatalogueText catalogue;
    // The whole refusal; one that ends in "..." is the start of it, for texts that are not
    // ours to word (the JSON parser's).
    std::string line;
};

class BadCatalogues : public testing::TestWithParam<BadCatalogue> {};

TEST_P(BadCatalogues, AreRefusedWithOneLineNamingWhereAndWhat)
{
    try {
        Catalogue::fromText(GetParam().catalogue.text);
        FAIL() << "accepted";
    } catch (const CatalogueError& e) {
        const std::string what = e.what();
        const std::string& line = GetParam().line;
        if (line.ends_with("..."))
            EXPECT_EQ(what.substr(0, line.size() - 3), line.substr(0, line.size() - 3));
        else
            EXPECT_EQ(what, line);
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

json namedLogin(const json& fields)
{
    json j = minimal();
    json login = {{"name", "operator"}};
    login.update(fields);
    j["logins"] = {{{"name", "sa"}}, login};
    return j;
}

json topLevel(const json& fields)
{
    json j = minimal();
    j.update(fields);
    return j;
}

const BadCatalogue kBadCatalogues[] = {
    {"NotJson", "{", "not valid JSON: ..."},
    {"NoMaster", R"({"version": "8.00.2039", "databases": []})",
     "the catalogue needs a database named master"},
    {"Version7", R"({"version": "7.00.623", "databases": [{"name": "master"}]})",
     R"("version" 7.00.623 is not a server generation from 8 to 16 ...)"},
    {"FileWithoutSize",
     R"({"version": "8.00.2039", "databases": [{"name": "master", "files": [{"name": "m"}]}]})",
     R"(database 'master', file 'm': "size_kb" is required)"},
    {"NegativeDelay",
     R"({"version": "8.00.2039", "databases": [{"name": "master"}], "faults": {"batch_delay_s": -1}})",
     "faults.batch_delay_s must be between 0 and 3600"},
    {"ShrinkSecondsAsText", topLevel({{"faults", {{"shrink_seconds", "3"}}}}),
     "faults.shrink_seconds must be a number"},
    {"ShrinkSecondsNegative", topLevel({{"faults", {{"shrink_seconds", -0.5}}}}),
     "faults.shrink_seconds must be between 0 and 3600"},
    {"BackupSecondsOverAnHour", topLevel({{"faults", {{"backup_seconds", 3601}}}}),
     "faults.backup_seconds must be between 0 and 3600"},
    {"BackupSecondsAsBoolean", topLevel({{"faults", {{"backup_seconds", true}}}}),
     "faults.backup_seconds must be a number"},
    {"UnknownRecoveryModel", withSales(k2022, {{"recovery", "LAZY"}}),
     R"(database 'Sales': "recovery" has an unknown value "LAZY")"},
    {"UnknownLogReuseWait", withSales(k2022, {{"log_reuse_wait", "OTHER"}}),
     R"(database 'Sales': "log_reuse_wait" has an unknown value "OTHER")"},
    {"UnknownHoldsLog", withSales(k2022, {{"holds_log", "BACKUP"}}),
     R"(database 'Sales': "holds_log" has an unknown value "BACKUP")"},
    {"HoldsLogThatATruncationClears", withSales(k2022, {{"holds_log", "log_backup"}}),
     R"(database 'Sales': "holds_log" LOG_BACKUP is cleared by a truncation; leave "holds_log" out or set "log_reuse_wait")"},
    {"AvailabilityReplicaOn2008R2",
     withSales(k2008R2, {{"holds_log", "AVAILABILITY_REPLICA"}, {"availability_group", "AG1"}}),
     R"(database 'Sales': "holds_log" AVAILABILITY_REPLICA came with SQL Server 2012; this catalogue's server is 2008 R2)"},
    {"OldestPageOn2008R2", withSales(k2008R2, {{"log_reuse_wait", "OLDEST_PAGE"}}),
     R"(database 'Sales': "log_reuse_wait" OLDEST_PAGE came with SQL Server 2012; this catalogue's server is 2008 R2)"},
    {"XtpCheckpointOn2012", withSales(k2012, {{"holds_log", "XTP_CHECKPOINT"}}),
     R"(database 'Sales': "holds_log" XTP_CHECKPOINT came with SQL Server 2014; this catalogue's server is 2012)"},
    {"SlogScanOn2017", withSales(k2017, {{"holds_log", "SLOG_SCAN"}}),
     R"(database 'Sales': "holds_log" SLOG_SCAN came with SQL Server 2019; this catalogue's server is 2017)"},
    {"MirroringReasonOn2000", withSales(k2000, {{"log_reuse_wait", "DATABASE_MIRRORING"}}),
     R"(database 'Sales': "log_reuse_wait" DATABASE_MIRRORING came with SQL Server 2005; this catalogue's server is 2000)"},
    {"AvailabilityGroupOn2008R2", withSales(k2008R2, {{"availability_group", "AG1"}}),
     R"(database 'Sales': "availability_group" came with SQL Server 2012; this catalogue's server is 2008 R2)"},
    {"MirroredOn2000", withSales(k2000, {{"mirrored", true}}),
     R"(database 'Sales': "mirrored" came with SQL Server 2005; this catalogue's server is 2000)"},
    {"EmptyAvailabilityGroup", withSales(k2016, {{"availability_group", ""}}),
     R"(database 'Sales': "availability_group" is empty)"},
    {"MirroredAndInAvailabilityGroup",
     withSales(k2016, {{"mirrored", true}, {"availability_group", "AG1"}}),
     R"(database 'Sales': "mirrored" and "availability_group" exclude each other; a database is in one or the other)"},
    {"AvailabilityGroupInSimple",
     withSales(k2016, {{"availability_group", "AG1"}, {"recovery", "SIMPLE"}}),
     R"(database 'Sales': "availability_group" needs "recovery" FULL, not SIMPLE)"},
    {"MirroredInBulkLogged", withSales(k2008R2, {{"mirrored", true}, {"recovery", "BULK_LOGGED"}}),
     R"(database 'Sales': "mirrored" needs "recovery" FULL, not BULK_LOGGED)"},
    {"AvailabilityReplicaOutsideAGroup", withSales(k2016, {{"holds_log", "AVAILABILITY_REPLICA"}}),
     R"(database 'Sales': "holds_log" AVAILABILITY_REPLICA needs an "availability_group")"},
    {"MirroringReasonUnmirrored", withSales(k2016, {{"log_reuse_wait", "DATABASE_MIRRORING"}}),
     R"(database 'Sales': "log_reuse_wait" DATABASE_MIRRORING needs "mirrored": true)"},
    {"OwnerNotALogin", withSales(k2016, {{"owners", {"operator", "nobody"}}}),
     R"(database 'Sales': "owners" names 'nobody', which is not a login)"},
    {"OwnersNotAList", withSales(k2016, {{"owners", "operator"}}),
     R"(database 'Sales': "owners" must be a list of login names)"},
    {"MirroredNotABoolean", withSales(k2016, {{"mirrored", "yes"}}),
     R"(database 'Sales': "mirrored" must be true or false)"},
    {"DatabaseBackupNotABoolean", withSales(k2016, {{"database_backup", 1}}),
     R"(database 'Sales': "database_backup" must be true or false)"},
    {"FullBackupNotABoolean", withSales(k2016, {{"full_backup", "yes"}}),
     R"(database 'Sales': "full_backup" must be true or false)"},
    {"FullBackupAndItsOldNameDisagree",
     withSales(k2016, {{"full_backup", true}, {"database_backup", false}}),
     R"(database 'Sales': "full_backup" and "database_backup" (its old name) disagree)"},
    {"BackupDirectoryNotAString", topLevel({{"backup_directory", 1}}),
     R"("backup_directory" must be a string)"},
    {"DirectoriesNotAList", topLevel({{"directories", "C:\\Backup"}}),
     R"("directories" must be a list of folders)"},
    {"DirectoriesWithAnEmptyFolder", topLevel({{"directories", {"C:\\Backup", ""}}}),
     R"("directories" must be a list of folders)"},
    {"BackupOsErrorUnknown", topLevel({{"faults", {{"backup_os_error", 4}}}}),
     "faults.backup_os_error must be one of 2, 3, 5, 21, 32, 112"},
    {"BackupOsErrorNotANumber", topLevel({{"faults", {{"backup_os_error", "5"}}}}),
     "faults.backup_os_error must be one of 2, 3, 5, 21, 32, 112"},
    {"SysadminNotABoolean", namedLogin({{"sysadmin", "no"}}),
     R"(login 'operator': "sysadmin" must be true or false)"},
    {"EngineEditionOutOfRange", topLevel({{"engine_edition", 13}}),
     R"("engine_edition" must be an integer from 1 to 12)"},
    {"EngineEditionNotANumber", topLevel({{"engine_edition", "3"}}),
     R"("engine_edition" must be an integer from 1 to 12)"},
    {"VersionTextOfAnotherEdition",
     topLevel({{"version_text", kExpressOnLinux}, {"engine_edition", 3}}),
     R"("version_text" says Express Edition (64-bit), engine edition 4, but "engine_edition" is 3)"},
    {"EngineEditionAgainstTheGenerationsText",
     [] {
         json j = minimal(k2016);
         j["engine_edition"] = 3;
         return j;
     }(),
     R"("engine_edition" 3 contradicts the @@VERSION of this 2016 server, which says Standard Edition (64-bit), engine edition 2 (a "version_text" can name another edition))"},
    {"UnknownEncryption", topLevel({{"encryption", "strict"}}),
     R"("encryption" must be "none", "login" or "forced", not "strict")"},
    {"EncryptionNotAString", topLevel({{"encryption", true}}), R"("encryption" must be a string)"},
    // Instance names as SQL Server Setup takes them.
    {"InstanceOf17Characters", topLevel({{"instance", "SQLEXPRESS2022XYZ"}}),
     R"("instance" 'SQLEXPRESS2022XYZ' is no instance name: 1 to 16 letters, digits, _ or $, a )"
     "letter or _ first"},
    {"InstanceStartingWithADigit", topLevel({{"instance", "2022"}}),
     R"("instance" '2022' is no instance name: 1 to 16 letters, digits, _ or $, a letter or _ )"
     "first"},
    {"InstanceWithABackslash", topLevel({{"instance", "A\\B"}}),
     R"("instance" 'A\B' is no instance name: 1 to 16 letters, digits, _ or $, a letter or _ )"
     "first"},
    {"InstanceEmpty", topLevel({{"instance", ""}}),
     R"("instance" '' is no instance name: 1 to 16 letters, digits, _ or $, a letter or _ first)"},
    {"InstanceNamedAsTheDefaultOne", topLevel({{"instance", "mssqlserver"}}),
     R"("instance" 'mssqlserver' is kept for the default instance; leave "instance" out)"},
    {"InstanceNotAString", topLevel({{"instance", 1}}), R"("instance" must be a string)"},
    {"NameWithATabStaysOnOneLine",
     [] {
         json j = withSales(k2022, {{"owners", {"nobody"}}});
         j["databases"][1]["name"] = "\tSales\n";
         return j;
     }(),
     R"(database '\tSales\n': "owners" names 'nobody', which is not a login)"},
    // Names: any characters but NUL, at most 128 of them, not blank, one name per database and
    // per file of a database as the server compares names (case and trailing blanks aside).
    {"DatabaseNameOfBlanks", withSales(k2022, {{"name", "   "}}), "a database name is empty"},
    {"DatabaseNameWithANul", withSales(k2022, {{"name", std::string("Sa\0les", 6)}}),
     R"(the database name 'Sa\x00les' holds a NUL character)"},
    {"DatabaseNameOf129Characters", withSales(k2022, {{"name", std::string(129, 'x')}}),
     R"("name" is longer than 128 characters)"},
    {"DatabasesThatAreOneNameForTheServer",
     [] {
         json j = withSales(k2022, json::object());
         j["databases"].push_back({{"name", "sales  "}});
         return j;
     }(),
     R"(databases 'Sales' and 'sales  ' are one name for the server)"},
    {"FileNameWithANul",
     withSales(k2022, {{"files", {{{"name", std::string("l\0g", 3)}, {"size_kb", 1024}}}}}),
     R"(database 'Sales': the file name 'l\x00g' holds a NUL character)"},
    {"FilesThatAreOneNameForTheServer",
     withSales(k2022,
               {{"files",
                 {{{"name", "Log"}, {"size_kb", 1024}}, {{"name", "log "}, {"size_kb", 1024}}}}}),
     R"(database 'Sales': files 'Log' and 'log ' are one name for the server)"},
    {"FilesWithOneFileId",
     withSales(k2022, {{"files",
                        {{{"name", "Data"}, {"size_kb", 1024}, {"fileid", 2}},
                         {{"name", "Log"}, {"size_kb", 1024}, {"type", "log"}}}}}),
     R"(database 'Sales': files 'Data' and 'Log' have the same "fileid" 2)"},
    {"VlfsThatDoNotMakeTheFile",
     withSales(k2022, {{"files",
                        {{{"name", "Log"},
                          {"size_kb", 1024},
                          {"type", "log"},
                          {"vlfs", {{{"size_kb", 512}, {"count", 2}}}}}}}}),
     R"(database 'Sales', file 'Log': "vlfs" and the 8-KB header make 1032 KB, but "size_kb" is 1024)"},
    {"VlfsOfADataFile",
     withSales(k2022,
               {{"files", {{{"name", "Data"}, {"size_kb", 1024}, {"vlf", {{"size_kb", 256}}}}}}}),
     R"(database 'Sales', file 'Data': "vlf" is for log files only)"},
    {"VlfBothWays",
     withSales(k2022, {{"files",
                        {{{"name", "Log"},
                          {"size_kb", 1032},
                          {"type", "log"},
                          {"vlf", {{"size_kb", 256}}},
                          {"vlfs", {{{"size_kb", 1024}}}}}}}}),
     R"(database 'Sales', file 'Log': "vlfs" and "vlf" exclude each other)"},
    {"VlfOfPartPages",
     withSales(
         k2022,
         {{"files",
           {{{"name", "Log"}, {"size_kb", 1024}, {"type", "log"}, {"vlf", {{"size_kb", 100}}}}}}}),
     R"(database 'Sales', file 'Log', "vlf": "size_kb" must be a whole number of 8-KB pages, at least 16)"},
    {"ActiveVlfsApart",
     withSales(k2022, {{"files",
                        {{{"name", "Log"},
                          {"size_kb", 1032},
                          {"type", "log"},
                          {"vlfs",
                           {{{"size_kb", 256}, {"active", true}},
                            {{"size_kb", 256}},
                            {{"size_kb", 256}, {"active", true}},
                            {{"size_kb", 256}}}}}}}}),
     R"(database 'Sales', file 'Log': the active VLFs must follow each other (going round from the file's last VLF to its first))"},
    {"ActiveFromOutsideTheFile",
     withSales(k2022, {{"files",
                        {{{"name", "Log"},
                          {"size_kb", 1024},
                          {"type", "log"},
                          {"vlf", {{"size_kb", 256}, {"active_from", 4}, {"active_count", 1}}}}}}}),
     R"(database 'Sales', file 'Log': "active_from" must be a VLF of the file, 0 to 3)"},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, BadCatalogues, testing::ValuesIn(kBadCatalogues), rows::name);

} // namespace

// The other side of the generation rules: each reason and feature is taken from the release
// that brought it on.
TEST(CatalogueFields, ReasonsAndFeaturesFromTheReleaseThatBroughtThem)
{
    const json accepted[] = {
        withSales(k2000, {{"holds_log", "REPLICATION"}}),
        withSales(k2000, {{"holds_log", "ACTIVE_TRANSACTION"}, {"log_reuse_wait", "LOG_BACKUP"}}),
        withSales(k2005, {{"mirrored", true}, {"holds_log", "DATABASE_MIRRORING"}}),
        withSales(k2005, {{"log_reuse_wait", "DATABASE_SNAPSHOT_CREATION"}}),
        withSales(k2012, {{"availability_group", "AG1"}, {"holds_log", "AVAILABILITY_REPLICA"}}),
        withSales(k2012, {{"holds_log", "OLDEST_PAGE"}}),
        withSales(k2014, {{"holds_log", "XTP_CHECKPOINT"}}),
        withSales(k2019, {{"holds_log", "SLOG_SCAN"}}),
        withSales(k2022, {{"owners", {"OPERATOR"}}, {"recovery", "bulk_logged"}}),
    };
    for (const json& j : accepted)
        EXPECT_NO_THROW(Catalogue::fromJson(j)) << j["databases"][1].dump();
}

TEST(CatalogueAtStart, ABadCatalogueStopsTheProgramWithOneLineOnStderr)
{
    const json bad = withSales(k2016, {{"owners", {"nobody"}}});
    try {
        TestServer server(bad.dump());
        FAIL() << "the server started";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        const std::string expected = "/catalogue.json: database 'Sales': \"owners\" names "
                                     "'nobody', which is not a login\n";
        EXPECT_EQ(what.rfind("testserver did not start: testserver: /", 0), 0u) << what;
        ASSERT_GE(what.size(), expected.size());
        EXPECT_EQ(what.substr(what.size() - expected.size()), expected);
        EXPECT_EQ(std::count(what.begin(), what.end(), '\n'), 1) << what;
    }
}

TEST(ShippedCatalogues, EveryOneLoads)
{
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TESTSERVER_CATALOGUE_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NO_THROW(Catalogue::loadFile(entry.path().string()));
        ++loaded;
    }
    EXPECT_GE(loaded, 5) << "demo, modern, 2008r2, 2016 and 2022";
}

// A demo server does not say it runs on one system and keep its files on another.
TEST(ShippedCatalogues, KeepTheirFilesWhereTheirSystemWould)
{
    for (const auto& entry : std::filesystem::directory_iterator(TESTSERVER_CATALOGUE_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Catalogue c = Catalogue::loadFile(entry.path().string());
        const bool onLinux = c.versionText.find(" on Linux ") != std::string::npos;
        for (const Database& d : c.databases)
            for (const DbFile& f : d.files) {
                const bool windowsPath =
                    f.fileName.size() > 3 && f.fileName[1] == ':' && f.fileName[2] == '\\';
                if (onLinux)
                    EXPECT_EQ(f.fileName.rfind("/var/opt/mssql/", 0), 0u) << f.fileName;
                else
                    EXPECT_TRUE(windowsPath) << f.fileName;
            }
    }
}

namespace {

bool ownedBy(const Database& d, const std::string& login)
{
    return std::any_of(d.owners.begin(), d.owners.end(),
                       [&](const std::string& o) { return o == login; });
}

bool isSystem(const Database& d)
{
    for (const char* s : {"master", "tempdb", "model", "msdb"})
        if (d.name == s)
            return true;
    return false;
}

class GenerationCatalogue : public testing::TestWithParam<const char*> {};

// The catalogues of the servers administrators meet hold a database for each case the tool
// must handle, so that the demo and the tests can reach every one of them.
TEST_P(GenerationCatalogue, HoldsADatabaseOfEveryKind)
{
    Catalogue c =
        Catalogue::loadFile(std::string(TESTSERVER_CATALOGUE_DIR) + "/" + GetParam() + ".json");
    auto any = [&](auto pred) { return std::any_of(c.databases.begin(), c.databases.end(), pred); };
    EXPECT_TRUE(any([](const Database& d) {
        return d.recovery == "FULL" && d.logReuseWait == "LOG_BACKUP" && d.holdsLog.empty();
    })) << "a FULL database whose log waits for a log backup";
    EXPECT_TRUE(any([](const Database& d) { return d.recovery == "SIMPLE" && !isSystem(d); }));
    EXPECT_TRUE(any([](const Database& d) { return d.recovery == "BULK_LOGGED"; }));
    EXPECT_TRUE(any([](const Database& d) { return d.holdsLog == "ACTIVE_TRANSACTION"; }));
    EXPECT_TRUE(any([](const Database& d) { return d.mirrored; }));
    EXPECT_EQ(any([](const Database& d) { return !d.availabilityGroup.empty(); }),
              c.generation.hasAvailabilityGroups());

    const LoginEntry* op = c.findLogin("operator");
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(op->sysadmin);
    EXPECT_TRUE(any([](const Database& d) { return ownedBy(d, "operator"); }));
    EXPECT_TRUE(any([](const Database& d) { return !isSystem(d) && !ownedBy(d, "operator"); }))
        << "a user database that operator does not own";

    // The log backup chain in each model: a log backup can run, or cannot.
    auto chain = [](const Database& d) { return d.recovery != "SIMPLE" && d.databaseBackup; };
    for (const char* model : {"FULL", "BULK_LOGGED"}) {
        EXPECT_TRUE(any([&](const Database& d) { return d.recovery == model && chain(d); }))
            << model << " with a chain";
        EXPECT_TRUE(any([&](const Database& d) { return d.recovery == model && !chain(d); }))
            << model << " without one";
    }
    if (c.generation.hasAvailabilityGroups()) {
        EXPECT_TRUE(any([&](const Database& d) {
            return !d.availabilityGroup.empty() && chain(d) && d.holdsLog.empty();
        })) << "an availability group's database whose log a log backup frees";
    }
    EXPECT_FALSE(c.backupDirectory.empty());
    EXPECT_NE(std::find(c.directories.begin(), c.directories.end(), c.backupDirectory),
              c.directories.end());

    for (const char* awkward :
         {"Web Shop", "web-shop", "O'Brien", "Repl[Pub]", "Select", "销售数据"})
        EXPECT_NE(c.findDatabase(awkward), nullptr) << awkward;

    for (const Database& d : c.databases)
        for (const DbFile& f : d.files) {
            EXPECT_LE(f.usedKb, f.sizeKb) << d.name << " " << f.name;
            EXPECT_LE(f.minKb, f.sizeKb) << d.name << " " << f.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, GenerationCatalogue,
                         testing::Values("2008r2", "2016", "modern", "2022"), rows::name);

} // namespace
