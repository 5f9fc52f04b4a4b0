// The server's T-SQL as a client sees it, without the wire: what each batch answers and what
// it changes in the catalogue, per server generation.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "rows/RowName.h"
#include "sql/Tokenizer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace testserver;
using nlohmann::json;

namespace {

// Reads the whole demo catalogue as text and parses it. TESTSERVER_CATALOGUE_DIR is fixed when the
// tests are built, so the tests do not depend on the working directory. An empty or malformed file
// makes json::parse throw, which fails the test that called it.
json demoJson()
{
    std::ifstream in(std::string(TESTSERVER_CATALOGUE_DIR) + "/demo.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str());
}

// Replaces only the "version" field, so one catalogue serves every generation. The Batch cases
// show that this string alone changes which errors and wordings the executor produces. The default
// is the same string as k2000 below.
Catalogue demo(const std::string& version = "8.00.2039")
{
    json j = demoJson();
    j["version"] = version;
    return Catalogue::fromJson(j);
}

// Returns the first message that is an error, or nullptr when the batch raised none. Batch asserts
// the pointer is non-null before reading it. The Faults tests read it directly, but only after
// they have asserted that errorNumbers is non-empty.
const Message* firstError(const BatchResult& r)
{
    for (const Message* m : r.messages())
        if (m->isError())
            return m;
    return nullptr;
}

// Matches the file name exactly with ==, so case counts here, unlike USE. If no file matches, it
// throws runtime_error, so a typo stops the test instead of letting it compare some other file.
DbFile& file(Catalogue& c, const std::string& db, const std::string& name)
{
    for (DbFile& f : c.findDatabase(db)->files)
        if (f.name == name)
            return f;
    throw std::runtime_error("no file " + name);
}

} // namespace

// With the second argument true, double quotes delimit identifiers. Doubling a closing delimiter
// inside it yields one: "a]]b" gives a]b, "it''s" gives it's, and a doubled double quote gives
// one. Five tokens are expected: the four literals plus End. 'plain' has no N prefix, so it is not
// national.
TEST(Tokenizer, UndoesDoubledClosingBracketsAndQuotes)
{
    const TokenizeResult r = tokenize("[a]]b] N'it''s' \"q\"\"x\" 'plain'", true, Generation{});
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.tokens.size(), 5u);
    EXPECT_EQ(r.tokens[0].kind, TokenKind::QuotedIdentifier);
    EXPECT_EQ(r.tokens[0].text, "a]b");
    EXPECT_EQ(r.tokens[1].kind, TokenKind::String);
    EXPECT_TRUE(r.tokens[1].national);
    EXPECT_EQ(r.tokens[1].text, "it's");
    EXPECT_EQ(r.tokens[2].kind, TokenKind::QuotedIdentifier);
    EXPECT_EQ(r.tokens[2].text, "q\"x");
    EXPECT_FALSE(r.tokens[3].national);
    EXPECT_EQ(r.tokens[4].kind, TokenKind::End);
}

// The same double-quoted text read with the flag false is a String token, not a QuotedIdentifier.
// This is the flag the previous test set to true.
TEST(Tokenizer, DoubleQuotesAreStringsWithoutQuotedIdentifier)
{
    const TokenizeResult r = tokenize("\"x\"", false, Generation{});
    EXPECT_EQ(r.tokens[0].kind, TokenKind::String);
}

using rows::PrintTo;

// errors lists every error number the batch raises, in order, and an empty list means none.
// databaseAfter is the session's database once the batch has run. The session starts in master.
struct BatchCase {
    const char* name;
    const char* version;
    const char* sql;
    std::vector<int> errors;
    const char* firstErrorText; // nullptr: not checked
    const char* databaseAfter;
};

class Batch : public testing::TestWithParam<BatchCase> {};

// Each case gets a fresh catalogue and a default session, so no case sees another's USE or
// changes. Every batch must end with a Done item, whether it succeeded or was rejected.
TEST_P(Batch, AnswersAndEndsInDatabase)
{
    const BatchCase& c = GetParam();
    Catalogue cat = demo(c.version);
    SessionSettings session;
    const BatchResult r = executeBatch(c.sql, cat, session);
    EXPECT_EQ(r.errorNumbers(), c.errors);
    if (c.firstErrorText) {
        const Message* e = firstError(r);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text, c.firstErrorText);
    }
    EXPECT_EQ(session.database, c.databaseAfter);
    ASSERT_FALSE(r.items.empty());
    EXPECT_TRUE(std::holds_alternative<Done>(r.items.back())) << "a batch ends with a DONE";
}

// Version strings as each generation reports them. They reach the executor only through the
// catalogue's "version" field.
constexpr const char* k2000 = "8.00.2039";
constexpr const char* k2005 = "9.00.5000.00";
constexpr const char* k2008 = "10.0.5500.0";
constexpr const char* k2008R2 = "10.50.6000.34";
constexpr const char* k2012 = "11.0.7001.0";
constexpr const char* k2019 = "15.0.2000.5";
constexpr const char* k2022 = "16.0.4085.2";

// Two kinds of failure can be told apart by databaseAfter. A syntax error (102, 105, 113, 156), or
// the 155 for an option the generation no longer knows, rejects the whole batch, so even a leading
// USE pubs never runs and the session stays in master. A run-time error (208, 2812) leaves earlier
// statements in force and lets later ones run: DboptionIsRunTimeError2012 ends in model. USE of an
// unknown database (911) stops the batch where it stands, so UseUnknownEndsTheBatch ends in pubs
// and never reaches model. The 911 wording changes between 2005 and 2008R2.
INSTANTIATE_TEST_SUITE_P(
    Sql, Batch,
    testing::Values(
        BatchCase{"UseWithBlankNeedsBrackets",
                  k2000,
                  "USE my db",
                  {102},
                  "Incorrect syntax near 'db'.",
                  "master"},
        BatchCase{"UseWithHyphenNeedsBrackets",
                  k2000,
                  "USE web-shop",
                  {102},
                  "Incorrect syntax near '-'.",
                  "master"},
        BatchCase{"UseBracketedBlank", k2000, "USE [Web Shop]", {}, nullptr, "Web Shop"},
        BatchCase{
            "UseBracketedClosingBracket", k2000, "USE [Repl[Pub]]]", {}, nullptr, "Repl[Pub]"},
        BatchCase{"UseQuotedIdentifier", k2000, "USE \"Web Shop\"", {}, nullptr, "Web Shop"},
        BatchCase{"UseIsCaseInsensitive", k2000, "use PUBS", {}, nullptr, "pubs"},
        BatchCase{"UseChineseName", k2000, "USE 销售数据", {}, nullptr, "销售数据"},
        BatchCase{"UseUnknown2000",
                  k2000,
                  "USE nosuch",
                  {911},
                  "Could not locate entry in sysdatabases for database 'nosuch'. No entry found "
                  "with that name. Make sure that the name is entered correctly.",
                  "master"},
        BatchCase{"UseUnknown2005",
                  k2005,
                  "USE nosuch",
                  {911},
                  "Could not locate entry in sysdatabases for database 'nosuch'. No entry found "
                  "with that name. Make sure that the name is entered correctly.",
                  "master"},
        BatchCase{"UseUnknown2008R2",
                  k2008R2,
                  "USE nosuch",
                  {911},
                  "Database 'nosuch' does not exist. Make sure that the name is entered correctly.",
                  "master"},
        BatchCase{"UseUnknownEndsTheBatch",
                  k2000,
                  "USE pubs USE nosuch USE model",
                  {911},
                  nullptr,
                  "pubs"},
        BatchCase{"ReservedKeywordIs156",
                  k2000,
                  "select name from",
                  {156},
                  "Incorrect syntax near the keyword 'from'.",
                  "master"},
        BatchCase{"UnclosedString",
                  k2000,
                  "USE pubs select 'abc",
                  {105, 102},
                  "Unclosed quotation mark before the character string 'abc'.",
                  "master"},
        BatchCase{"UnclosedComment",
                  k2000,
                  "USE pubs /* open",
                  {113},
                  "Missing end comment mark '*/'.",
                  "master"},
        BatchCase{"CommentsAndSemicolons",
                  k2000,
                  "/* a /* nested */ */ USE pubs; -- end\n;",
                  {},
                  nullptr,
                  "pubs"},
        BatchCase{"ToolShrinkBatch2000",
                  k2000,
                  "USE [pubs]  BACKUP LOG [pubs] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([pubs_log], "
                  "10)EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', 'TRUE' ",
                  {},
                  nullptr,
                  "pubs"},
        BatchCase{"ToolShrinkBatchUnquoted",
                  k2000,
                  "USE pubs  BACKUP LOG pubs WITH TRUNCATE_ONLY DBCC SHRINKFILE (pubs_log, 10)EXEC "
                  "sp_dboption pubs, 'trunc. log on chkpt.', TRUE ",
                  {},
                  nullptr,
                  "pubs"},
        BatchCase{"ToolShrinkBatchChinese",
                  k2000,
                  "USE [销售数据]  BACKUP LOG [销售数据] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                  "(N'销售数据_log', 10)",
                  {},
                  nullptr,
                  "销售数据"},
        BatchCase{
            "NoLogAllowedIn2005", k2005, "BACKUP LOG pubs WITH NO_LOG", {}, nullptr, "master"},
        BatchCase{
            "TruncateOnlyRejectsWholeBatch2008",
            k2008,
            "USE [pubs]  BACKUP LOG [pubs] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([pubs_log], 10)",
            {155},
            "'TRUNCATE_ONLY' is not a recognized BACKUP option.",
            "master"},
        BatchCase{"NoLogRejected2019",
                  k2019,
                  "USE pubs BACKUP LOG pubs WITH NO_LOG",
                  {155},
                  "'NO_LOG' is not a recognized BACKUP option.",
                  "master"},
        BatchCase{"DboptionIsRunTimeError2012",
                  k2012,
                  "USE [pubs]  EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', 'TRUE' USE model",
                  {2812},
                  "Could not find stored procedure 'sp_dboption'.",
                  "model"},
        BatchCase{"DboptionWorks2008R2",
                  k2008R2,
                  "EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', 'TRUE'",
                  {},
                  nullptr,
                  "master"},
        BatchCase{"UnknownProcedureContinues",
                  k2000,
                  "EXEC sp_nothing USE pubs",
                  {2812},
                  "Could not find stored procedure 'sp_nothing'.",
                  "pubs"},
        BatchCase{"ProcedureWithoutExecFirst", k2000, "sp_helpfile", {}, nullptr, "master"},
        BatchCase{"ProcedureWithoutExecLater",
                  k2000,
                  "USE pubs sp_helpfile",
                  {102},
                  "Incorrect syntax near 'sp_helpfile'.",
                  "master"},
        BatchCase{"SysdatabasesOnlyInMaster2000",
                  k2000,
                  "USE pubs select name from sysdatabases",
                  {208},
                  "Invalid object name 'sysdatabases'.",
                  "pubs"},
        BatchCase{"SysdatabasesQualified2000",
                  k2000,
                  "USE pubs select name from master..sysdatabases select name from "
                  "master.dbo.sysdatabases",
                  {},
                  nullptr,
                  "pubs"},
        BatchCase{"SysdatabasesAnywhere2005",
                  k2005,
                  "USE pubs select name from sysdatabases",
                  {},
                  nullptr,
                  "pubs"},
        BatchCase{"NoCatalogViews2000",
                  k2000,
                  "select name from sys.databases",
                  {208},
                  "Invalid object name 'sys.databases'.",
                  "master"},
        BatchCase{"UnknownColumn",
                  k2005,
                  "select nom from sys.databases",
                  {207},
                  "Invalid column name 'nom'.",
                  "master"},
        BatchCase{"ShrinkUnknownFile2000",
                  k2000,
                  "DBCC SHRINKFILE (nosuch, 1)",
                  {8985},
                  "Could not locate file 'nosuch' in sysfiles.",
                  "master"},
        BatchCase{"ShrinkUnknownFile2008",
                  k2008,
                  "DBCC SHRINKFILE ('nosuch', 1)",
                  {8985},
                  "Could not locate file 'nosuch' for database 'master' in sys.database_files. "
                  "The file either does not exist, or was dropped.",
                  "master"},
        BatchCase{"SetOptionsAccepted",
                  k2000,
                  "SET NOCOUNT ON SET TEXTSIZE 2147483647 SET ANSI_NULLS, ANSI_WARNINGS ON SET "
                  "TRANSACTION ISOLATION LEVEL READ COMMITTED SET LOCK_TIMEOUT -1",
                  {},
                  nullptr,
                  "master"},
        BatchCase{"BackupInsideTransaction",
                  k2000,
                  "BEGIN TRAN BACKUP LOG pubs WITH TRUNCATE_ONLY",
                  {3021, 3013},
                  "Cannot perform a backup or restore operation within a transaction.",
                  "master"},
        BatchCase{"AlterRecoveryUnknownDatabase",
                  k2008,
                  "ALTER DATABASE nosuch SET RECOVERY SIMPLE",
                  {5011, 5069},
                  nullptr,
                  "master"},
        BatchCase{"EmptyBatch", k2000, "  -- nothing\n", {}, nullptr, "master"}),
    rows::name);

// All sizes are in KB and targetMb is in MB. When vlf is null, the "vlf" key is left out and the
// server cuts the file into VLFs itself. cannotShrinkMessage expects a 9008 before the row set.
struct ShrinkCase {
    const char* name;
    const char* version;
    std::int64_t sizeKb, minKb, usedKb;
    json vlf; // the log's "vlf"; null: the VLFs the server cuts a new file into
    std::int64_t targetMb;
    std::int64_t expectedKb;
    bool cannotShrinkMessage;
};

class Shrink : public testing::TestWithParam<ShrinkCase> {};

// No truncation runs here: the active VLFs are those the catalogue gives, or those that the used
// space reaches from the file's start.
TEST_P(Shrink, EndsAtAVlfBoundaryAboveTargetMinimumUsedSpaceAndActiveVlfs)
{
    // The case's version decides whether a null vlf produces several VLFs (2008) or one (2022).
    const ShrinkCase& c = GetParam();
    json j = demoJson();
    j["version"] = c.version;
    // The demo catalogue's fifth database, second file, is pubs_log; the next line asserts this so
    // that a reordered catalogue fails loudly.
    json& log = j["databases"][4]["files"][1];
    ASSERT_EQ(log["name"], "pubs_log");
    // Any explicit "vlfs" list is dropped so that the layout comes only from "vlf" or from the
    // server's own cut.
    log.erase("vlfs");
    log["size_kb"] = c.sizeKb;
    log["min_kb"] = c.minKb;
    log["used_kb"] = c.usedKb;
    if (!c.vlf.is_null())
        log["vlf"] = c.vlf;
    Catalogue cat = Catalogue::fromJson(j);
    SessionSettings session;
    const BatchResult r = executeBatch(
        "USE pubs DBCC SHRINKFILE (pubs_log, " + std::to_string(c.targetMb) + ")", cat, session);
    EXPECT_TRUE(r.errorNumbers().empty());
    const DbFile& after = file(cat, "pubs", "pubs_log");
    EXPECT_EQ(after.sizeKb, c.expectedKb);
    // The file's size must equal kLogHeaderKb plus every remaining VLF. That means a shrink drops
    // whole VLFs from the end and never cuts one in half.
    std::int64_t vlfKb = kLogHeaderKb;
    for (const Vlf& v : after.vlfs)
        vlfKb += v.sizeKb;
    EXPECT_EQ(vlfKb, c.expectedKb) << "the VLFs past the new end are gone";

    // The shrink's INFO comes before its row set, "DBCC execution completed" after it.
    std::vector<int> order;
    // Message 5701 is left out so only the shrink's own messages count, and -1 marks where the row
    // set falls. This makes the order easy to compare: 9008 (when it cannot reach the target),
    // then the rows, then 2528.
    for (const ResultItem& i : r.items) {
        if (const auto* m = std::get_if<Message>(&i); m && m->number != 5701)
            order.push_back(m->number);
        if (std::holds_alternative<RowSet>(i))
            order.push_back(-1);
    }
    const std::vector<int> expected =
        c.cannotShrinkMessage ? std::vector<int>{9008, -1, 2528} : std::vector<int>{-1, 2528};
    EXPECT_EQ(order, expected);
    const RowSet& rs = *r.rowSets().at(0);
    ASSERT_EQ(rs.columns.size(), 6u);
    EXPECT_EQ(rs.columns[0].name, "DbId");
    EXPECT_EQ(rs.columns[0].type, ColumnType::SmallInt);
    EXPECT_EQ(rs.columns[2].name, "CurrentSize");
    // CurrentSize counts 8-KB pages. For example, an expected 1024 KB reads as 128.
    EXPECT_EQ(std::get<std::int64_t>(rs.rows.at(0).at(2)), c.expectedKb / 8);
}

// VLFs of 256 KB, fine enough that most targets land on or near a boundary.
const json kVlf256 = {{"size_kb", 256}};

// Worked ends. A 2-MB target is 2048 KB, which is not a multiple of 768, so the end moves up to
// 2304, which is 3 × 768. With 4000 KB used, the end is 4096, the next multiple of 256. A minimum
// of 2048 outweighs a 1-MB target. A target of 5 MB above a 1024-KB file leaves it alone. A zero
// target keeps two VLFs: 512 KB of 256-KB VLFs, or 2048 of 1024-KB ones. Ten 1024-KB VLFs with
// VLFs 8, 9 and 0 active keep all 10240 KB. In 2008, four VLFs of 2552, 2552, 2552 and 2576 KB sum
// to 10232, leaving 8 KB. So 5112 is those 8 KB plus two VLFs of 2552.
INSTANTIATE_TEST_SUITE_P(
    Sql, Shrink,
    testing::Values(
        ShrinkCase{"TargetReached", k2000, 10240, 512, 100, kVlf256, 1, 1024, false},
        ShrinkCase{"TargetRoundedUpToTheNextVlf",
                   k2000,
                   10240,
                   512,
                   100,
                   {{"size_kb", 768}},
                   2,
                   2304,
                   true},
        ShrinkCase{"UsedSpaceHoldsToTheEndOfItsVlf", k2000, 10240, 512, 4000, kVlf256, 1, 4096,
                   true},
        ShrinkCase{"MinimumHolds", k2000, 10240, 2048, 0, kVlf256, 1, 2048, true},
        ShrinkCase{"NeverGrows", k2000, 1024, 512, 0, kVlf256, 5, 1024, false},
        ShrinkCase{"ZeroTargetStopsAtTwoVlfs", k2000, 10240, 512, 0, kVlf256, 0, 512, true},
        ShrinkCase{
            "TwoVlfsAboveTheMinimum", k2000, 10240, 512, 0, {{"size_kb", 1024}}, 0, 2048, true},
        // Active VLFs 8, 9 and 0: the log came round the file's end, which stays in use.
        ShrinkCase{"ActiveVlfAtTheEndKeepsTheFile",
                   k2000,
                   10240,
                   512,
                   0,
                   {{"size_kb", 1024}, {"active_from", 8}, {"active_count", 3}},
                   1,
                   10240,
                   true},
        // A new 10-MB log: four VLFs of 2552 KB, the last 2576 KB, the first active.
        ShrinkCase{"FourVlfsOfANewFile2008", k2008, 10240, 512, 100, nullptr, 1, 5112, true},
        // From 2022 a new log of up to 64 MB is one VLF, which no shrink can cut.
        ShrinkCase{"OneVlfOfANewFile2022", k2022, 10240, 512, 100, nullptr, 1, 10240, true}),
    rows::name);

// File 3 is named by its id rather than its name. The message is read at index 1 because USE Sales
// comes first. Only the wording differs between 2005 and 2008; the number, 9008, is the same.
TEST(Shrink, FileByIdAndMessageWordingPerGeneration)
{
    Catalogue old = demo(k2005);
    SessionSettings s1;
    BatchResult r = executeBatch("USE Sales DBCC SHRINKFILE (3, 0)", old, s1);
    ASSERT_EQ(r.messages().at(1)->number, 9008);
    EXPECT_EQ(r.messages().at(1)->text,
              "Cannot shrink log file 3 (Sales_Log2) because all logical log files are in use.");
    Catalogue newer = demo(k2008);
    SessionSettings s2;
    r = executeBatch("USE Sales DBCC SHRINKFILE (3, 0)", newer, s2);
    EXPECT_EQ(r.messages().at(1)->text,
              "Cannot shrink log file 3 (Sales_Log2) because the logical log file located at the "
              "end of the file is in use.");
}

struct TruncateCase {
    const char* logReuseWait;
    bool frees;
};

// Makes gtest print a case as its wait reason.
void PrintTo(const TruncateCase& c, std::ostream* os)
{
    *os << c.logReuseWait;
}

class Truncate : public testing::TestWithParam<TruncateCase> {};

// The demo pubs_log has 640 KB used. A truncation frees all of it unless the reason the log waits
// on holds it. The truncation raises no error in either case and returns no row set.
TEST_P(Truncate, FreesTheLogUnlessSomethingHoldsIt)
{
    Catalogue cat = demo();
    cat.findDatabase("pubs")->logReuseWait = GetParam().logReuseWait;
    SessionSettings session;
    const BatchResult r = executeBatch("BACKUP LOG pubs WITH TRUNCATE_ONLY", cat, session);
    EXPECT_TRUE(r.errorNumbers().empty());
    EXPECT_TRUE(r.rowSets().empty());
    EXPECT_EQ(file(cat, "pubs", "pubs_log").usedKb, GetParam().frees ? 0 : 640);
}

INSTANTIATE_TEST_SUITE_P(Sql, Truncate,
                         testing::Values(TruncateCase{"NOTHING", true},
                                         TruncateCase{"LOG_BACKUP", true},
                                         TruncateCase{"ACTIVE_TRANSACTION", false},
                                         TruncateCase{"REPLICATION", false}),
                         [](const testing::TestParamInfo<TruncateCase>& i) {
                             // Test names come from the wait reason, so REPLICATION names its own
                             // case.
                             return rows::sanitised(i.param.logReuseWait);
                         });

// The option name matches regardless of case. 'on' gives SIMPLE and 'false' gives FULL,
// positionally or with named parameters. Any other value, such as 'maybe', is error 15241. The
// model changes take effect on the same catalogue, so the order of the steps matters. In SIMPLE, a
// CHECKPOINT under a CHECKPOINT wait frees the log to 0. The reason afterwards reads NOTHING.
// N'PUBS' still finds pubs.
TEST(Recovery, DboptionAlterAndCheckpointChangeTheModel)
{
    Catalogue cat = demo(k2008R2);
    SessionSettings session;
    BatchResult r =
        executeBatch("EXEC sp_dboption 'pubs', 'TRUNC. LOG ON CHKPT.', 'on'", cat, session);
    EXPECT_EQ(cat.findDatabase("pubs")->recovery, "SIMPLE");
    EXPECT_EQ(r.messages().at(0)->number, 15443);
    EXPECT_EQ(r.messages().at(0)->text, "Checkpointing database that was changed.");
    executeBatch("EXEC sp_dboption @dbname = 'pubs', @optname = 'trunc. log on chkpt.', "
                 "@optvalue = 'false'",
                 cat, session);
    EXPECT_EQ(cat.findDatabase("pubs")->recovery, "FULL");
    r = executeBatch("EXEC sp_dboption 'pubs', 'trunc. log on chkpt.', 'maybe'", cat, session);
    EXPECT_EQ(r.errorNumbers(), std::vector<int>{15241});

    executeBatch("ALTER DATABASE [pubs] SET RECOVERY BULK_LOGGED", cat, session);
    EXPECT_EQ(cat.findDatabase("pubs")->recovery, "BULK_LOGGED");
    executeBatch("ALTER DATABASE pubs SET RECOVERY SIMPLE WITH NO_WAIT", cat, session);
    cat.findDatabase("pubs")->logReuseWait = "CHECKPOINT";
    executeBatch("USE pubs CHECKPOINT", cat, session);
    EXPECT_EQ(file(cat, "pubs", "pubs_log").usedKb, 0);

    r = executeBatch("SELECT recovery_model_desc, log_reuse_wait_desc FROM sys.databases WHERE "
                     "name = N'PUBS'",
                     cat, session);
    ASSERT_EQ(r.rowSets().size(), 1u);
    ASSERT_EQ(r.rowSets()[0]->rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(r.rowSets()[0]->rows[0][0]), "SIMPLE");
    EXPECT_EQ(std::get<std::string>(r.rowSets()[0]->rows[0][1]), "NOTHING");
}

// The size and growth text stored in the catalogue is sent back exactly as written, spaces
// included. Only a shrink rewrites it, as "512 KB".
TEST(Helpfile, ColumnsPerGenerationAndTextsVerbatimUntilAShrink)
{
    json j = demoJson();
    json& pubs = j["databases"][4];
    ASSERT_EQ(pubs["name"], "pubs");
    // The odd spaces and "10 %" show that sp_helpfile does not reformat what the catalogue holds.
    pubs["files"][1]["size"] = " 1024 KB ";
    pubs["files"][1]["growth"] = "10 %";
    Catalogue cat = Catalogue::fromJson(j);
    SessionSettings session;
    BatchResult r = executeBatch("USE pubs EXEC sp_helpfile", cat, session);
    ASSERT_EQ(r.rowSets().size(), 1u);
    const RowSet& rs = *r.rowSets()[0];
    std::vector<std::string> names;
    for (const Column& c : rs.columns)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"name", "fileid", "filename", "filegroup", "size",
                                               "maxsize", "growth", "usage"}));
    // In 2000 the name is nchar(128) and the file name nchar(260). From 2005 on the name is
    // nvarchar, while the file name stays nchar.
    EXPECT_EQ(rs.columns[0].type, ColumnType::NChar);
    EXPECT_EQ(rs.columns[0].length, 128);
    EXPECT_EQ(rs.columns[2].type, ColumnType::NChar);
    EXPECT_EQ(rs.columns[2].length, 260);
    EXPECT_EQ(rs.columns[7].type, ColumnType::VarChar);
    EXPECT_EQ(std::get<std::string>(rs.rows[1][4]), " 1024 KB ");
    EXPECT_EQ(std::get<std::string>(rs.rows[1][6]), "10 %");
    EXPECT_EQ(std::get<std::string>(rs.rows[1][7]), "log only");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rs.rows[1][3])) << "a log has no filegroup";

    // The truncation comes first so that used space does not hold the shrink. The session is still
    // in pubs from the batch above, so the next sp_helpfile reads pubs.
    executeBatch("BACKUP LOG pubs WITH TRUNCATE_ONLY DBCC SHRINKFILE (pubs_log, 0)", cat, session);
    r = executeBatch("EXEC sp_helpfile", cat, session);
    EXPECT_EQ(std::get<std::string>(r.rowSets()[0]->rows[1][4]), "512 KB");

    Catalogue later = demo(k2005);
    SessionSettings s2;
    r = executeBatch("EXEC sp_helpfile", later, s2);
    EXPECT_EQ(r.rowSets()[0]->columns[0].type, ColumnType::NVarChar);
    EXPECT_EQ(r.rowSets()[0]->columns[2].type, ColumnType::NChar);
}

// An integer fail_list_query counts failures: 1 fails the first list query with 229 at severity
// 14, and the next succeeds with one row per database. The object form, with no count, fails every
// run, here all three, with its own number and message. Both sysdatabases and
// master.dbo.sysdatabases count as the list query.
TEST(Faults, ListQueryFailsTheGivenNumberOfTimes)
{
    json j = demoJson();
    j["faults"]["fail_list_query"] = 1;
    Catalogue cat = Catalogue::fromJson(j);
    SessionSettings session;
    BatchResult r = executeBatch("select name from sysdatabases ", cat, session);
    ASSERT_EQ(r.errorNumbers(), std::vector<int>{229});
    EXPECT_EQ(firstError(r)->text,
              "SELECT permission denied on object 'sysdatabases', database 'master', owner 'dbo'.");
    EXPECT_EQ(firstError(r)->severity, 14);
    r = executeBatch("select name from sysdatabases ", cat, session);
    EXPECT_TRUE(r.errorNumbers().empty());
    EXPECT_EQ(r.rowSets().at(0)->rows.size(), cat.databases.size());

    j["faults"]["fail_list_query"] = {{"number", 4060}, {"message", "custom"}};
    Catalogue always = Catalogue::fromJson(j);
    for (int i = 0; i < 3; ++i) {
        r = executeBatch("select name from master.dbo.sysdatabases", always, session);
        EXPECT_EQ(r.errorNumbers(), std::vector<int>{4060});
    }
    EXPECT_EQ(firstError(r)->text, "custom");
}

// With after_rows 2, the first two rows go out in a row set, then error 1205 at severity 13, then
// the statement's Done with its error flag set. The rows are the catalogue's first two databases,
// in catalogue order.
TEST(Faults, ListQueryCanFailAfterItsFirstRows)
{
    json j = demoJson();
    j["faults"]["fail_list_query"] = {{"after_rows", 2}, {"number", 1205}, {"severity", 13}};
    Catalogue cat = Catalogue::fromJson(j);
    SessionSettings session;
    const BatchResult r = executeBatch("select name from sysdatabases ", cat, session);
    ASSERT_EQ(r.errorNumbers(), std::vector<int>{1205});
    ASSERT_EQ(r.items.size(), 3u); // the rows, the error, the statement's DONE
    const auto* rows = std::get_if<RowSet>(&r.items[0]);
    ASSERT_NE(rows, nullptr) << "the rows come before the error";
    EXPECT_EQ(rows->rows.size(), 2u);
    EXPECT_EQ(std::get<std::string>(rows->rows[1][0]), cat.databases[1].name);
    const auto* done = std::get_if<Done>(&r.items[2]);
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->error);
}
