// A log's VLFs as the server keeps them and tells them: DBCC LOGINFO and sys.dm_db_log_info per
// generation, the VLFs a new file is cut into, the catalogue's two ways of describing them, who
// may read them, and what a truncation and a shrink do to them. Then the batches the tool sends,
// through the FreeTDS ODBC driver, and the read of a log with 100,000 VLFs.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;
using probe::Rc;

namespace {

using rows::PrintTo;

// Version strings the catalogue reads as the server's generation. Each test picks the ones on
// either side of the behaviour it checks.
constexpr const char* k2000 = "8.00.2039";
constexpr const char* k2005 = "9.00.5000.00";
constexpr const char* k2008R2 = "10.50.6000.34";
constexpr const char* k2012 = "11.0.3156.0";
constexpr const char* k2014 = "12.0.5223.6";
constexpr const char* k2016Rtm = "13.0.1601.5";
constexpr const char* k2016Sp2 = "13.0.5026.0";
constexpr const char* k2017 = "14.0.3025.34";
constexpr const char* k2019 = "15.0.4236.7";
constexpr const char* k2022 = "16.0.4085.2";
constexpr const char* kAzureSqlDatabase = "azure-sqldb"; // engine edition 5
constexpr const char* kManagedInstance = "azure-mi";     // engine edition 8

// A server of `version` (or one of the Azure services) with the database Orders, owned by
// operator, whose log has the given fields; sa and dba are sysadmins, stranger owns nothing.
json serverJson(const std::string& version, const json& logFields)
{
    // The log file's defaults. update overwrites or adds top-level keys from logFields, so a case
    // can set size_kb, used_kb, vlf or vlfs without restating the name, file name and type.
    json log = {{"name", "Orders_log"},
                {"filename", "E:\\Orders_log.ldf"},
                {"type", "log"},
                {"size_kb", 10240}};
    log.update(logFields);
    json j = {
        {"logins",
         {{{"name", "sa"}},
          {{"name", "dba"}, {"sysadmin", true}},
          {{"name", "operator"}},
          {{"name", "stranger"}}}},
        {"databases",
         {{{"name", "master"}, {"recovery", "SIMPLE"}},
          {{"name", "Orders"},
           {"recovery", "FULL"},
           {"log_reuse_wait", "LOG_BACKUP"},
           {"owners", {"operator"}},
           {"files",
            {{{"name", "Orders"}, {"filename", "D:\\Orders.mdf"}, {"size_kb", 4096}}, log}}}}}};
    // The two Azure services are described by engine_edition with no version. Every other server
    // is described by its version string.
    if (version == kAzureSqlDatabase || version == kManagedInstance)
        j["engine_edition"] = version == kAzureSqlDatabase ? 5 : 8;
    else
        j["version"] = version;
    return j;
}

Catalogue server(const std::string& version, const json& logFields = json::object())
{
    return Catalogue::fromJson(serverJson(version, logFields));
}

// Runs sql as the given login with Orders as the current database, so DB_ID() and unqualified
// statements refer to Orders.
BatchResult run(Catalogue& c, const std::string& sql, const std::string& login = "sa")
{
    SessionSettings session;
    session.user = login;
    session.database = "Orders";
    return executeBatch(sql, c, session);
}

// A VLF as DBCC LOGINFO shows it, sizes in KB.
struct VlfRow {
    std::int64_t sizeKb, offsetKb, seqNo, status, parity;
    bool operator==(const VlfRow&) const = default;
};

// gtest picks up this overload to print VlfRow values in failure messages as {size, offset, seqNo,
// status, parity}.
void PrintTo(const VlfRow& v, std::ostream* os)
{
    *os << "{" << v.sizeKb << ", " << v.offsetKb << ", " << v.seqNo << ", " << v.status << ", "
        << v.parity << "}";
}

// The rows of DBCC LOGINFO, with RecoveryUnitId left out from 2012 on.
std::vector<VlfRow> logInfo(Catalogue& c)
{
    // Any error fails the calling test, so logInfo is only used where run's default login, sa, is
    // allowed to run DBCC LOGINFO.
    const BatchResult r = run(c, "DBCC LOGINFO");
    EXPECT_TRUE(r.errorNumbers().empty());
    std::vector<VlfRow> out;
    if (r.rowSets().empty())
        return out;
    const RowSet& rs = *r.rowSets().front();
    // Eight columns means the generation puts RecoveryUnitId first. Skipping it makes FileId index
    // 0 on every generation, so n(1) to n(5) are FileSize, StartOffset, FSeqNo, Status and Parity.
    const std::size_t skip = rs.columns.size() == 8 ? 1 : 0;
    for (const auto& row : rs.rows) {
        auto n = [&](std::size_t i) { return std::get<std::int64_t>(row.at(skip + i)); };
        // FileSize and StartOffset come in bytes and are kept in KB; for example, 253952 bytes
        // become 248 KB.
        out.push_back({n(1) / 1024, n(2) / 1024, n(3), n(4), n(5)});
    }
    return out;
}

// Counts rows with status 2, the value these tests use for an active VLF; an unused or freed VLF
// shows 0.
std::size_t activeCount(const std::vector<VlfRow>& rows)
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const VlfRow& v) { return v.status == 2; }));
}

std::vector<std::string> columnNames(const RowSet& rs)
{
    std::vector<std::string> names;
    for (const Column& c : rs.columns)
        names.push_back(c.name);
    return names;
}

} // namespace

using rows::PrintTo;

// ---- DBCC LOGINFO and sys.dm_db_log_info per generation ------------------------------------

struct LogInfoColumnsCase {
    const char* name;
    const char* version;
    std::vector<std::string> columns;
    std::vector<ColumnType> types;
};

class LogInfoColumns : public testing::TestWithParam<LogInfoColumnsCase> {};

// Besides names and types, the only message must be the DBCC completion message, number 2528,
// which follows the row set.
TEST_P(LogInfoColumns, AreThoseOfTheGenerationThenDbccCompleted)
{
    Catalogue c = server(GetParam().version, {{"used_kb", 100}});
    const BatchResult r = run(c, "DBCC LOGINFO");
    ASSERT_EQ(r.rowSets().size(), 1u);
    const RowSet& rs = *r.rowSets()[0];
    EXPECT_EQ(columnNames(rs), GetParam().columns);
    std::vector<ColumnType> types;
    for (const Column& col : rs.columns)
        types.push_back(col.type);
    EXPECT_EQ(types, GetParam().types);
    EXPECT_EQ(rs.columns.back().length, 25) << "CreateLSN is numeric(25,0)";
    ASSERT_EQ(r.messages().size(), 1u);
    EXPECT_EQ(r.messages()[0]->number, 2528);
    EXPECT_EQ(r.messages()[0]->text, "DBCC execution completed. If DBCC printed error messages, "
                                     "contact your system administrator.");
}

const std::vector<std::string> kLogInfo7 = {"FileId", "FileSize", "StartOffset", "FSeqNo",
                                            "Status", "Parity",   "CreateLSN"};
const std::vector<ColumnType> kLogInfo7Types = {
    ColumnType::Int, ColumnType::BigInt, ColumnType::BigInt, ColumnType::BigInt,
    ColumnType::Int, ColumnType::Int,    ColumnType::Numeric};

// From 2012 on, RecoveryUnitId, an int, comes before the seven older columns. Both overloads build
// the newer lists from the seven-column ones by copy.
std::vector<std::string> withRecoveryUnit(std::vector<std::string> columns)
{
    columns.insert(columns.begin(), "RecoveryUnitId");
    return columns;
}

std::vector<ColumnType> withRecoveryUnit(std::vector<ColumnType> types)
{
    types.insert(types.begin(), ColumnType::Int);
    return types;
}

// The cases bracket the change: 2000 and 2008R2 give seven columns, while 2012, 2022 and the Azure
// database give eight.
INSTANTIATE_TEST_SUITE_P(
    Vlf, LogInfoColumns,
    testing::Values(LogInfoColumnsCase{"Sql2000", k2000, kLogInfo7, kLogInfo7Types},
                    LogInfoColumnsCase{"Sql2008R2", k2008R2, kLogInfo7, kLogInfo7Types},
                    LogInfoColumnsCase{"Sql2012", k2012, withRecoveryUnit(kLogInfo7),
                                       withRecoveryUnit(kLogInfo7Types)},
                    LogInfoColumnsCase{"Sql2022", k2022, withRecoveryUnit(kLogInfo7),
                                       withRecoveryUnit(kLogInfo7Types)},
                    LogInfoColumnsCase{"AzureSqlDatabase", kAzureSqlDatabase,
                                       withRecoveryUnit(kLogInfo7),
                                       withRecoveryUnit(kLogInfo7Types)}),
    rows::name);

struct LogInfoViewCase {
    const char* name;
    const char* version;
    // The columns of SELECT *; empty: the server has no such view (208, the batch ends).
    std::vector<std::string> columns;
};

class LogInfoView : public testing::TestWithParam<LogInfoViewCase> {};

// The trailing SELECT 1 shows whether the batch went on. Where the view is missing, error 208
// stops the batch before either statement returns rows.
TEST_P(LogInfoView, CameWith2016Sp2)
{
    Catalogue c = server(GetParam().version, {{"used_kb", 100}});
    const BatchResult r = run(c, "SELECT * FROM sys.dm_db_log_info(DB_ID()) SELECT 1");
    if (GetParam().columns.empty()) {
        ASSERT_EQ(r.errorNumbers(), std::vector<int>{208});
        EXPECT_EQ(r.messages()[0]->text, "Invalid object name 'sys.dm_db_log_info'.");
        EXPECT_TRUE(r.rowSets().empty()) << "208 ends the batch";
        return;
    }
    ASSERT_TRUE(r.errorNumbers().empty());
    // Two row sets, the view's and the one from SELECT 1.
    ASSERT_EQ(r.rowSets().size(), 2u);
    const RowSet& rs = *r.rowSets()[0];
    EXPECT_EQ(columnNames(rs), GetParam().columns);
    // The view must list exactly as many VLFs as DBCC LOGINFO shows for the same catalogue.
    EXPECT_EQ(rs.rows.size(), logInfo(c).size()) << "a row per VLF";
}

const std::vector<std::string> kLogInfoView = {
    "database_id", "file_id",    "vlf_begin_offset", "vlf_size_mb",   "vlf_sequence_number",
    "vlf_active",  "vlf_status", "vlf_parity",       "vlf_first_lsn", "vlf_create_lsn"};

// From 2019 on, and on both Azure services, the view adds vlf_encryptor_thumbprint after the ten
// columns of 2016 SP2 and 2017.
std::vector<std::string> withThumbprint()
{
    std::vector<std::string> columns = kLogInfoView;
    columns.push_back("vlf_encryptor_thumbprint");
    return columns;
}

// The view is missing up to and including 2016 RTM and present from 2016 SP2.
INSTANTIATE_TEST_SUITE_P(
    Vlf, LogInfoView,
    testing::Values(LogInfoViewCase{"Sql2005", k2005, {}}, LogInfoViewCase{"Sql2014", k2014, {}},
                    LogInfoViewCase{"Sql2016Rtm", k2016Rtm, {}},
                    LogInfoViewCase{"Sql2016Sp2", k2016Sp2, kLogInfoView},
                    LogInfoViewCase{"Sql2017", k2017, kLogInfoView},
                    LogInfoViewCase{"Sql2019", k2019, withThumbprint()},
                    LogInfoViewCase{"Sql2022", k2022, withThumbprint()},
                    LogInfoViewCase{"AzureSqlDatabase", kAzureSqlDatabase, withThumbprint()},
                    LogInfoViewCase{"ManagedInstance", kManagedInstance, withThumbprint()}),
    rows::name);

TEST(LogInfoView, TakesADatabaseIdNullOrDefaultAndNeedsItsArgument)
{
    Catalogue c = server(k2022, {{"used_kb", 100}});
    const std::size_t vlfs = logInfo(c).size();
    // Each way of naming the database (its own id, its name, the literal id 2, NULL and DEFAULT)
    // must give as many rows as Orders' log has VLFs.
    for (const char* arg : {"DB_ID()", "DB_ID(N'Orders')", "2", "NULL", "DEFAULT"}) {
        const BatchResult r =
            run(c, std::string("SELECT file_id FROM sys.dm_db_log_info(") + arg + ")");
        ASSERT_EQ(r.rowSets().size(), 1u) << arg;
        EXPECT_EQ(r.rowSets()[0]->rows.size(), vlfs) << arg;
    }
    // An id that no database has gives an empty row set, not an error, and the batch's first row
    // set is still present.
    EXPECT_TRUE(run(c, "SELECT file_id FROM sys.dm_db_log_info(77)").rowSets()[0]->rows.empty())
        << "no database of that id";
    // Without parentheses the function gets no argument. Error 216 ends the batch, so even the
    // SELECT 1 after it returns nothing.
    const BatchResult bare = run(c, "SELECT file_id FROM sys.dm_db_log_info SELECT 1");
    EXPECT_EQ(bare.errorNumbers(), std::vector<int>{216});
    EXPECT_EQ(bare.messages()[0]->text,
              "Parameters were not supplied for the function 'sys.dm_db_log_info'.");
    EXPECT_TRUE(bare.rowSets().empty());
}

// ---- The VLFs a new log file is cut into ---------------------------------------------------

struct NewFileCase {
    const char* name;
    const char* version;
    std::int64_t sizeKb;
    std::int64_t usedKb;
    std::size_t count;
    std::int64_t eachKb; // every VLF but the last
    std::int64_t lastKb;
    std::size_t active;
};

class NewFileVlfs : public testing::TestWithParam<NewFileCase> {};

TEST_P(NewFileVlfs, FollowTheCreationRuleOfTheGeneration)
{
    const NewFileCase& t = GetParam();
    Catalogue c = server(t.version, {{"size_kb", t.sizeKb}, {"used_kb", t.usedKb}});
    const std::vector<VlfRow> rows = logInfo(c);
    ASSERT_EQ(rows.size(), t.count);
    // The walk starts at 8 KB, the space before the first VLF, and each VLF must begin where the
    // previous one ended. Active VLFs lead the file with sequence numbers from 32 and parity 64,
    // and unused ones have 0 for both.
    std::int64_t offset = 8;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].offsetKb, offset) << i;
        EXPECT_EQ(rows[i].sizeKb, i + 1 < rows.size() ? t.eachKb : t.lastKb) << i;
        EXPECT_EQ(rows[i].status, i < t.active ? 2 : 0) << i;
        // Used VLFs are numbered along the file; the rest were never used.
        EXPECT_EQ(rows[i].seqNo, i < t.active ? 32 + static_cast<std::int64_t>(i) : 0) << i;
        EXPECT_EQ(rows[i].parity, i < t.active ? 64 : 0) << i;
        offset += rows[i].sizeKb;
    }
    EXPECT_EQ(offset, t.sizeKb) << "the header and the VLFs make the file";
}

// In every case 8 + (count − 1) × eachKb + lastKb equals sizeKb; for example, 8 + 3 × 248 + 272 =
// 1024, and 8 + 15 × 65536 + 65536 = 1048584. eachKb is 0 where there is a single VLF. The active
// count is the number of VLFs that used_kb reaches from the start: 20000 KB passes 2 × 8312 =
// 16624, so three are active.
INSTANTIATE_TEST_SUITE_P(
    Vlf, NewFileVlfs,
    testing::Values(
        // 253952 bytes at 8192: the first row of a 1-MB log of SQL Server 2000
        NewFileCase{"OneMegabyte2000", k2000, 1024, 300, 4, 248, 272, 2},
        NewFileCase{"Below64MbFour2008R2", k2008R2, 65528, 0, 4, 16376, 16392, 0},
        NewFileCase{"At64MbEight2016", k2016Sp2, 65536, 65536, 8, 8184, 8240, 8},
        NewFileCase{"At1GbEight2019", k2019, 1048576, 1, 8, 131064, 131120, 1},
        NewFileCase{"Above1GbSixteen2019", k2019, 1048584, 0, 16, 65536, 65536, 0},
        NewFileCase{"UpTo64MbOne2022", k2022, 65536, 100, 1, 0, 65528, 1},
        NewFileCase{"Above64MbEight2022", k2022, 66560, 20000, 8, 8312, 8368, 3},
        NewFileCase{"UpTo64MbOneAzure", kAzureSqlDatabase, 8192, 100, 1, 0, 8184, 1}),
    rows::name);

// ---- VLFs the catalogue describes ----------------------------------------------------------

struct DescribedCase {
    const char* name;
    json log; // the log's fields beside its name and file
    std::vector<VlfRow> rows;
    std::int64_t usedKb;
};

class DescribedVlfs : public testing::TestWithParam<DescribedCase> {};

// Catalogue fields are fed in as given, and DBCC LOGINFO must return the VLFs they describe.
TEST_P(DescribedVlfs, AreServedAsGiven)
{
    Catalogue c = server(k2019, GetParam().log);
    EXPECT_EQ(logInfo(c), GetParam().rows);
    // Where used_kb is not given it is the sum of the active VLFs' sizes; for example, 1016 + 1024
    // + 1024 = 3064 for VLFs 0, 2 and 3 of OneSizeGoingRound.
    EXPECT_EQ(c.findDatabase("Orders")->files[1].usedKb, GetParam().usedKb);
}

// The first VLF is 8 KB short of its stated size because it starts after the 8-KB header. In
// OneSizeFromTheUsedSpace, 1500 KB reaches past the first VLF's 1016 KB, so two are active and the
// last takes 3300 − 2048 = 1252 KB. A VLF reused on the wrapped pass gets the next number, 35, and
// parity 128 where the earlier pass has 64.
INSTANTIATE_TEST_SUITE_P(
    Vlf, DescribedVlfs,
    testing::Values(
        // VLF k ends at (k + 1) MB; the active run 2, 3, 0 goes round the file's end, so the
        // VLFs after its end were used in the pass before and VLF 0, the log's end, in this one.
        DescribedCase{"OneSizeGoingRound",
                      {{"size_kb", 4096},
                       {"vlf", {{"size_kb", 1024}, {"active_from", 2}, {"active_count", 3}}}},
                      {{1016, 8, 35, 2, 128},
                       {1024, 1024, 32, 0, 64},
                       {1024, 2048, 33, 2, 64},
                       {1024, 3072, 34, 2, 64}},
                      3064},
        // Active from the start as far as the used space reaches; the last VLF takes the rest.
        DescribedCase{"OneSizeFromTheUsedSpace",
                      {{"size_kb", 3300}, {"used_kb", 1500}, {"vlf", {{"size_kb", 1024}}}},
                      {{1016, 8, 32, 2, 64}, {1024, 1024, 33, 2, 64}, {1252, 2048, 0, 0, 0}},
                      1500},
        // A wrapped log whose active VLFs sit at the file's end, the latest last.
        DescribedCase{"ListActiveAtTheEnd",
                      {{"size_kb", 2056},
                       {"vlfs",
                        {{{"size_kb", 512}, {"count", 2}},
                         {{"size_kb", 512}, {"count", 2}, {"active", true}}}}},
                      {{512, 8, 32, 0, 64},
                       {512, 520, 33, 0, 64},
                       {512, 1032, 34, 2, 64},
                       {512, 1544, 35, 2, 64}},
                      1024},
        DescribedCase{"ListWithUsedSpaceGiven",
                      {{"size_kb", 1032},
                       {"used_kb", 300},
                       {"vlfs", {{{"size_kb", 256}, {"active", true}}, {{"size_kb", 768}}}}},
                      {{256, 8, 32, 2, 64}, {768, 264, 0, 0, 0}},
                      300}),
    rows::name);

// sys.dm_db_log_info tells the same VLFs: begin in bytes, size in MB to two places, a VLF never
// used as status 1, LSNs as text.
TEST(DescribedVlfs, TheViewTellsTheSameVlfs)
{
    Catalogue c = server(k2022, {{"size_kb", 2568},
                                 {"vlfs",
                                  {{{"size_kb", 504}, {"active", true}},
                                   {{"size_kb", 1024}, {"active", true}},
                                   {{"size_kb", 1032}}}}});
    const BatchResult r = run(c, "SELECT * FROM sys.dm_db_log_info(DB_ID())");
    ASSERT_EQ(r.rowSets().size(), 1u);
    const auto& rows = r.rowSets()[0]->rows;
    ASSERT_EQ(rows.size(), 3u);
    // The first VLF begins at 8 KB, which is 8192 bytes, and its 504 KB show as 0.49 MB.
    // vlf_active is 1 and vlf_status 2 for a VLF in use, and the last column comes as an empty
    // Value.
    const std::vector<Value> first = {std::int64_t{2},
                                      std::int64_t{2},
                                      std::int64_t{8192},
                                      0.49,
                                      std::int64_t{32},
                                      std::int64_t{1},
                                      std::int64_t{2},
                                      std::int64_t{64},
                                      std::string("00000020:00000010:0001"),
                                      std::string("00000000:00000000:0000"),
                                      Value{}};
    EXPECT_EQ(rows[0], first);
    // 1024 KB is exactly 1.0 MB. The third VLF starts at 8 + 504 + 1024 = 1536 KB, and its 1032 KB
    // round to 1.01 MB.
    EXPECT_EQ(rows[1][3], Value{1.0});
    EXPECT_EQ(rows[2][2], Value{std::int64_t{1536 * 1024}});
    EXPECT_EQ(rows[2][3], Value{1.01});
    EXPECT_EQ(rows[2][5], Value{std::int64_t{0}});
    EXPECT_EQ(rows[2][6], Value{std::int64_t{1}}) << "made but never used";
    EXPECT_EQ(rows[2][8], Value{std::string("00000000:00000000:0000")});
}

// The log's sequence numbers run on from one log file to the next; the rows come by file id.
TEST(DescribedVlfs, SeveralLogFilesInFileIdOrder)
{
    // Orders_log becomes file 3 and a second log file 2 is added. File 3 has three 1-MB VLFs with
    // 1500 KB used, so two are active, numbered 32 and 33. File 2 has two VLFs with one active,
    // numbered 34, although its rows are listed first.
    json j = serverJson(
        k2016Sp2,
        {{"fileid", 3}, {"used_kb", 1500}, {"vlf", {{"size_kb", 1024}}}, {"size_kb", 3072}});
    j["databases"][1]["files"].push_back({{"name", "Orders_log2"},
                                          {"filename", "F:\\Orders_log2.ldf"},
                                          {"type", "log"},
                                          {"fileid", 2},
                                          {"size_kb", 2048},
                                          {"used_kb", 100},
                                          {"vlf", {{"size_kb", 1024}}}});
    Catalogue c = Catalogue::fromJson(j);
    const BatchResult r = run(c, "DBCC LOGINFO");
    ASSERT_EQ(r.rowSets().size(), 1u);
    std::vector<std::pair<std::int64_t, std::int64_t>> fileAndSeq;
    for (const auto& row : r.rowSets()[0]->rows)
        fileAndSeq.emplace_back(std::get<std::int64_t>(row[1]), std::get<std::int64_t>(row[4]));
    EXPECT_EQ(fileAndSeq, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {2, 34}, {2, 0}, {3, 32}, {3, 33}, {3, 0}}));

    // A log backup leaves the VLF with the highest number, in whichever file it is.
    run(c, "BACKUP LOG Orders TO DISK = N'E:\\Orders.trn'");
    std::vector<std::int64_t> statuses;
    const BatchResult after = run(c, "DBCC LOGINFO");
    // row[5] is Status. Only file 2's first VLF, sequence 34, must stay active.
    for (const auto& row : after.rowSets()[0]->rows)
        statuses.push_back(std::get<std::int64_t>(row[5]));
    EXPECT_EQ(statuses, (std::vector<std::int64_t>{2, 0, 0, 0, 0}));
}

// ---- Who may read them ---------------------------------------------------------------------

struct PermissionCase {
    const char* name;
    const char* version;
    const char* login;
    const char* sql; // the batch goes on after a refusal: a SELECT 1 follows it
    std::vector<int> errors;
    const char* firstText; // of the first error; nullptr: none
};

class LogInfoPermission : public testing::TestWithParam<PermissionCase> {};

// Each batch ends with SELECT 1, whose single row must be the last row set. A refused statement
// yields no row set, so one row set is left instead of two.
TEST_P(LogInfoPermission, SysadminsReadTheLogOwnersTheViewOnly)
{
    const PermissionCase& p = GetParam();
    Catalogue c = server(p.version, {{"used_kb", 100}});
    const BatchResult r = run(c, std::string(p.sql) + " SELECT 1", p.login);
    EXPECT_EQ(r.errorNumbers(), p.errors);
    std::vector<const Message*> errors;
    for (const Message* m : r.messages())
        if (m->isError())
            errors.push_back(m);
    if (p.firstText) {
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0]->text, p.firstText);
        // The permission error itself is severity 14.
        EXPECT_EQ(errors[0]->severity, 14);
    }
    // Where a second error follows (297 after 262), it is the general refusal at severity 16.
    if (errors.size() > 1) {
        EXPECT_EQ(errors[1]->text, "The user does not have permission to perform this action.");
        EXPECT_EQ(errors[1]->severity, 16);
    }
    ASSERT_FALSE(r.rowSets().empty());
    EXPECT_EQ(r.rowSets().back()->rows, (std::vector<std::vector<Value>>{{std::int64_t{1}}}))
        << "the batch goes on";
    EXPECT_EQ(r.rowSets().size(), p.errors.empty() ? 2u : 1u);
}

constexpr const char* kView = "SELECT file_id FROM sys.dm_db_log_info(DB_ID())";

// DBCC LOGINFO is refused with 2571 even to Orders' owner, on every generation tried. The view
// also admits the owner. Its refusal names VIEW DATABASE STATE on 2019 but VIEW DATABASE
// PERFORMANCE STATE on 2022 and the Azure database.
INSTANTIATE_TEST_SUITE_P(
    Vlf, LogInfoPermission,
    testing::Values(
        PermissionCase{"LogInfoSysadmin2000", k2000, "dba", "DBCC LOGINFO", {}, nullptr},
        PermissionCase{"LogInfoOwner2000",
                       k2000,
                       "operator",
                       "DBCC LOGINFO",
                       {2571},
                       "User 'operator' does not have permission to run DBCC LOGINFO."},
        PermissionCase{"LogInfoOwner2016",
                       k2016Sp2,
                       "operator",
                       "DBCC LOGINFO",
                       {2571},
                       "User 'operator' does not have permission to run DBCC LOGINFO."},
        PermissionCase{"LogInfoNeither2022",
                       k2022,
                       "stranger",
                       "DBCC LOGINFO",
                       {2571},
                       "User 'stranger' does not have permission to run DBCC LOGINFO."},
        PermissionCase{"ViewSysadmin2022", k2022, "sa", kView, {}, nullptr},
        PermissionCase{"ViewOwner2019", k2019, "operator", kView, {}, nullptr},
        PermissionCase{"ViewNeither2019",
                       k2019,
                       "stranger",
                       kView,
                       {262, 297},
                       "VIEW DATABASE STATE permission denied in database 'Orders'."},
        PermissionCase{"ViewNeither2022",
                       k2022,
                       "stranger",
                       kView,
                       {262, 297},
                       "VIEW DATABASE PERFORMANCE STATE permission denied in database 'Orders'."},
        PermissionCase{"ViewNeitherAzure",
                       kAzureSqlDatabase,
                       "stranger",
                       kView,
                       {262, 297},
                       "VIEW DATABASE PERFORMANCE STATE permission denied in database 'Orders'."}),
    rows::name);

// ---- What a truncation and a shrink do to them ---------------------------------------------

struct VlfShrinkCase {
    const char* name;
    json log;
    const char* sql; // run in Orders, FULL, its log waiting for a log backup
    std::int64_t sizeKb;
    std::size_t vlfs;
    std::vector<std::size_t> active; // the active VLFs after the batch
};

class VlfShrink : public testing::TestWithParam<VlfShrinkCase> {};

// After the batch, the last VLF must end exactly at the new file size. The view,
// sys.database_files and sp_helpfile must all agree with DBCC LOGINFO.
TEST_P(VlfShrink, EndsAtAVlfBoundaryThatEveryLaterReadShows)
{
    const VlfShrinkCase& s = GetParam();
    Catalogue c = server(k2022, s.log);
    const BatchResult r = run(c, s.sql);
    // front() is evaluated only when the expectation fails, that is, when the vector holds at
    // least one error.
    EXPECT_TRUE(r.errorNumbers().empty()) << r.errorNumbers().front();
    const std::vector<VlfRow> rows = logInfo(c);
    ASSERT_EQ(rows.size(), s.vlfs);
    EXPECT_EQ(rows.back().offsetKb + rows.back().sizeKb, s.sizeKb);
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].status == 2)
            active.push_back(i);
    EXPECT_EQ(active, s.active);

    const BatchResult view = run(c, "SELECT vlf_active FROM sys.dm_db_log_info(DB_ID())");
    EXPECT_EQ(view.rowSets().at(0)->rows.size(), s.vlfs);
    const BatchResult files = run(c, "SELECT size FROM sys.database_files WHERE type_desc = "
                                     "N'LOG' EXEC sp_helpfile Orders_log");
    ASSERT_EQ(files.rowSets().size(), 2u);
    // sys.database_files gives size in 8-KB pages, so 2304 KB reads as 288. sp_helpfile's fifth
    // column gives the same size as text ending in " KB".
    EXPECT_EQ(files.rowSets()[0]->rows.at(0).at(0), Value{s.sizeKb / 8});
    EXPECT_EQ(files.rowSets()[1]->rows.at(0).at(4), Value{std::to_string(s.sizeKb) + " KB"});
}

// VLFs of 768 KB: VLF k ends at (k + 1) × 768 KB. The log came round the file's end: its
// active VLFs are 12, 13 and 0, VLF 0 holding its end.
const json kGoneRound = {{"size_kb", 10752},
                         {"vlf", {{"size_kb", 768}, {"active_from", 12}, {"active_count", 3}}}};
// VLFs of 1 MB, the first four active: the log's end is in VLF 3.
const json kFromTheStart = {{"size_kb", 10240}, {"used_kb", 4096}, {"vlf", {{"size_kb", 1024}}}};

// VLFs of kGoneRound end at 768, 1536 and 2304 KB, so a 2-MB target (2048 KB) rounds up to three
// VLFs and 2304 KB, while a target of 0 or 1 MB stops at two VLFs and 1536 KB. Without a backup,
// active VLFs 12 and 13 keep all 14 × 768 = 10752 KB. In kFromTheStart, VLF 3 stays active after
// the backup, so 4 × 1024 = 4096 KB remain.
INSTANTIATE_TEST_SUITE_P(
    Vlf, VlfShrink,
    testing::Values(
        VlfShrinkCase{"TargetRoundedUpToTheNextBoundary",
                      kGoneRound,
                      "BACKUP LOG Orders TO DISK = N'E:\\o.trn' DBCC SHRINKFILE (Orders_log, 2)",
                      2304,
                      3,
                      {0}},
        VlfShrinkCase{"NeverBelowTwoVlfs",
                      kGoneRound,
                      "BACKUP LOG Orders TO DISK = N'E:\\o.trn' DBCC SHRINKFILE (Orders_log, 0)",
                      1536,
                      2,
                      {0}},
        VlfShrinkCase{"SimpleAndCheckpointFreeItAsABackupDoes",
                      kGoneRound,
                      "ALTER DATABASE Orders SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE "
                      "(Orders_log, 1)",
                      1536,
                      2,
                      {0}},
        VlfShrinkCase{"UntruncatedTheActiveEndKeepsTheFile",
                      kGoneRound,
                      "DBCC SHRINKFILE (Orders_log, 1)",
                      10752,
                      14,
                      {0, 12, 13}},
        VlfShrinkCase{"NeverPastTheLastActiveVlf",
                      kFromTheStart,
                      "BACKUP LOG Orders TO DISK = N'E:\\o.trn' DBCC SHRINKFILE (Orders_log, 1)",
                      4096,
                      4,
                      {3}},
        VlfShrinkCase{"UntruncatedFromTheStart",
                      kFromTheStart,
                      "DBCC SHRINKFILE (Orders_log, 2)",
                      4096,
                      4,
                      {0, 1, 2, 3}}),
    rows::name);

// A log whose truncation something holds keeps its active VLFs.
TEST(VlfShrink, AHeldLogKeepsItsActiveVlfs)
{
    // log_reuse_wait is removed and holds_log set instead. A log backup, which frees VLFs in the
    // shrink cases, must then leave all three active VLFs of kGoneRound active.
    json j = serverJson(k2019, kGoneRound);
    j["databases"][1]["holds_log"] = "ACTIVE_TRANSACTION";
    j["databases"][1].erase("log_reuse_wait");
    Catalogue c = Catalogue::fromJson(j);
    run(c, "BACKUP LOG Orders TO DISK = N'E:\\o.trn'");
    EXPECT_EQ(activeCount(logInfo(c)), 3u);
}

// ---- Through the FreeTDS ODBC driver -------------------------------------------------------

namespace {

// The steps of a batch that carry a row set.
std::vector<probe::Step> rowSets(const std::vector<probe::Step>& steps)
{
    // Only steps with column names carry a row set. Dropping the message-only steps makes indexes
    // into the result count row sets alone.
    std::vector<probe::Step> out;
    for (const probe::Step& s : steps)
        if (!s.columnNames.empty())
            out.push_back(s);
    return out;
}

// Joins each step's call and text, one per line, for failure messages that show everything the
// driver returned.
std::string allText(const std::vector<probe::Step>& steps)
{
    std::string out;
    for (const probe::Step& s : steps)
        out += s.call + ": " + s.allText() + "\n";
    return out;
}

} // namespace

// Each case starts a TestServer from a shipped catalogue and sends sql through an ODBC connection
// as the given login.
struct ToolBatchCase {
    const char* name;
    const char* catalogue; // shipped
    const char* login;
    const char* password;
    const char* database;             // the connection's; empty: the login's default
    const char* sql;                  // exactly as the tool sends it
    std::vector<std::string> columns; // of the VLF rows; empty: refused
    std::vector<int> types;           // SQL data types as the driver describes them
    int refusal;                      // the native error of a refused first statement; 0: none
    const char* reuseWait;            // what the SELECT that follows answers
};

class ToolVlfBatches : public testing::TestWithParam<ToolBatchCase> {};

TEST_P(ToolVlfBatches, ReachTheDriverAsARealServerAnswersThem)
{
    const ToolBatchCase& t = GetParam();
    TestServer server(TestServer::catalogue(t.catalogue));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), t.login, t.password, t.database)),
              Rc::Success);
    const std::vector<probe::Step> steps = c.run(t.sql);
    const std::vector<probe::Step> sets = rowSets(steps);
    // next is the index the reuse-wait SELECT's row set must have: 0 when the VLF statement was
    // refused, 1 after its rows.
    std::size_t next = 0;
    if (!t.columns.empty()) {
        ASSERT_GE(sets.size(), 1u) << allText(steps);
        EXPECT_EQ(sets[0].columnNames, t.columns);
        EXPECT_EQ(sets[0].columnTypes, t.types);
        EXPECT_GT(sets[0].rows.size(), 1u);
        next = 1;
    } else {
        bool refused = false;
        for (const probe::Step& s : steps)
            refused = refused || s.hasNative(t.refusal);
        EXPECT_TRUE(refused) << allText(steps);
    }
    if (t.reuseWait) {
        ASSERT_EQ(sets.size(), next + 1) << allText(steps);
        ASSERT_EQ(sets[next].rows.size(), 1u);
        EXPECT_EQ(sets[next].rows[0][0], t.reuseWait) << "the SELECT still answers";
    }
    // The server must have received the batch text unchanged, escapes included.
    EXPECT_EQ(server.batches().back(), t.sql);
}

const std::vector<std::string> kLogInfoColumns7 = {"FileId", "FileSize", "StartOffset", "FSeqNo",
                                                   "Status", "Parity",   "CreateLSN"};
// int, bigint, bigint, bigint, int, int, numeric
const std::vector<int> kLogInfoTypes7 = {4, -5, -5, -5, 4, 4, 2};
const std::vector<std::string> kViewColumns = {"file_id", "vlf_begin_offset", "vlf_size_mb",
                                               "vlf_active"};
// smallint, bigint, float (which the driver calls SQL_DOUBLE), bit
const std::vector<int> kViewTypes = {5, -5, 8, -7};

// The database name is escaped both ways the batch uses it: inside brackets a ] is doubled, and
// inside N'' a quote is doubled. The Azure database case has no USE; the connection names O'Brien
// directly. In the refused 2016 case, error 2571 ends only DBCC LOGINFO, and the SELECT still
// answers LOG_BACKUP.
INSTANTIATE_TEST_SUITE_P(
    Vlf, ToolVlfBatches,
    testing::Values(
        ToolBatchCase{"Sql2000", "demo", "sa", "", "", "USE [Repl[Pub]]]  DBCC LOGINFO",
                      kLogInfoColumns7, kLogInfoTypes7, 0, nullptr},
        ToolBatchCase{"Sql2008R2", "2008r2", "dba", "Secret#1", "",
                      "USE [O'Brien]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'O''Brien'",
                      kLogInfoColumns7, kLogInfoTypes7, 0, "NOTHING"},
        ToolBatchCase{"Sql2016",
                      "2016",
                      "dba",
                      "Secret#1",
                      "",
                      "USE [pubs]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'pubs'",
                      {"RecoveryUnitId", "FileId", "FileSize", "StartOffset", "FSeqNo", "Status",
                       "Parity", "CreateLSN"},
                      {4, 4, -5, -5, -5, 4, 4, 2},
                      0,
                      "LOG_BACKUP"},
        ToolBatchCase{"RefusedLogInfoThenTheSelect2016",
                      "2016",
                      "operator",
                      "Operator#1",
                      "",
                      "USE [pubs]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'pubs'",
                      {},
                      {},
                      2571,
                      "LOG_BACKUP"},
        ToolBatchCase{"Sql2022", "2022", "dba", "Secret#1", "",
                      "USE [Repl[Pub]]]  SELECT file_id, vlf_begin_offset, vlf_size_mb, "
                      "vlf_active FROM sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc "
                      "FROM sys.databases WHERE name = N'Repl[Pub]'",
                      kViewColumns, kViewTypes, 0, "REPLICATION"},
        ToolBatchCase{"OwnerReadsTheView2019", "modern", "operator", "Operator#1", "",
                      "USE [pubs]  SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
                      "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'pubs'",
                      kViewColumns, kViewTypes, 0, "LOG_BACKUP"},
        ToolBatchCase{"ManagedInstance", "azure-mi", "dba", "Secret#1", "",
                      "USE [pubs]  SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
                      "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'pubs'",
                      kViewColumns, kViewTypes, 0, "LOG_BACKUP"},
        ToolBatchCase{"AzureSqlDatabase", "azure-sqldb", "dba", "Secret#1", "O'Brien",
                      "SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
                      "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM sys.databases "
                      "WHERE name = N'O''Brien'",
                      kViewColumns, kViewTypes, 0, "LOG_BACKUP"}),
    rows::name);

// Azure SQL Database's log-file query names the file id first; the older text still works.
TEST(ToolVlfBatches, AzureLogFilesWithTheirFileId)
{
    // Both the file list and the VLF view must name the log as file 2.
    TestServer server(TestServer::catalogue("azure-sqldb"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1", "pubs")),
              Rc::Success);
    const auto files =
        c.run("SELECT file_id, name, physical_name, size FROM sys.database_files WHERE type_desc = "
              "N'LOG'");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].columnNames,
              (std::vector<std::string>{"file_id", "name", "physical_name", "size"}));
    ASSERT_EQ(files[0].rows.size(), 1u);
    EXPECT_EQ(files[0].rows[0][0], "2");
    const auto vlfFiles = c.run("SELECT file_id FROM sys.dm_db_log_info(DB_ID())");
    ASSERT_FALSE(vlfFiles.empty());
    ASSERT_FALSE(vlfFiles[0].rows.empty());
    EXPECT_EQ(vlfFiles[0].rows[0][0], "2") << "the VLFs name the file as the file list does";
}

// A log of 100,000 VLFs comes whole and fast: each read in well under two seconds, measured
// here with a generous bound that only a quadratic cost would pass.
TEST(ToolVlfBatches, HundredThousandVlfsComeWholeAndFast)
{
    TestServer server(TestServer::catalogue("vlfs-100k"));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "dba", "Secret#1")), Rc::Success);
    for (const char* sql :
         {"USE [Bloated]  SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
          "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM sys.databases WHERE name "
          "= N'Bloated'",
          "USE [Bloated]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM sys.databases WHERE name "
          "= N'Bloated'"}) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<probe::Step> sets = rowSets(c.run(sql));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Two row sets per batch: the VLF rows and the reuse-wait SELECT.
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[0].rows.size(), 100000u);
        EXPECT_LT(seconds, 10.0) << sql;
        // Four columns identify the view's batch, so its time is recorded as view_seconds and
        // DBCC's as loginfo_seconds among the test's reported properties.
        RecordProperty(sets[0].columnNames.size() == 4 ? "view_seconds" : "loginfo_seconds",
                       std::to_string(seconds));
    }
    // Trim, a second database in the same catalogue, must answer DBCC LOGINFO with exactly 10 rows
    // on the connection that just carried the large reads.
    const auto trim = rowSets(c.run("USE [Trim]  DBCC LOGINFO"));
    ASSERT_EQ(trim.size(), 1u);
    EXPECT_EQ(trim[0].rows.size(), 10u);
}
