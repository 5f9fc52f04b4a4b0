// The running server through tedious, the Node.js TDS driver from npm: an independent reading of
// our protocol, with its own token parser and state machine. It logs in to every generation with
// the TDS version that generation negotiates, reads results, errors and informational messages,
// and cancels a running batch, which it takes only when answered as real servers answer.

#include "ForeignClients.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

using rows::PrintTo;

// tedious reads the tokens before LOGINACK in the layout of the version it asked for, so against
// SQL Server 2000, which writes them in 7.1's, it must ask for 7.1, as its users do.
json job(const TestServer& server, const json& steps, const std::string& version = {})
{
    return {{"port", server.port()},
            {"user", "sa"},
            {"password", ""},
            {"tdsVersion", version.rfind("8.", 0) == 0 ? "7_1" : "7_4"},
            {"steps", steps}};
}

json info(int number, int state, const std::string& text)
{
    return {{"number", number}, {"state", state}, {"class", 0}, {"message", text}};
}

struct GenerationCase {
    const char* name;
    const char* version;
    const char* tds; // as tedious names the version it negotiated
};

const GenerationCase kGenerations[] = {
    {"Sql2000", "8.00.2039", "7_1"},     {"Sql2005", "9.00.5000.00", "7_2"},
    {"Sql2008", "10.0.6547.0", "7_3_A"}, {"Sql2008R2", "10.50.6000.34", "7_3_B"},
    {"Sql2012", "11.0.3156.0", "7_4"},   {"Sql2014", "12.0.5223.6", "7_4"},
    {"Sql2016", "13.0.5026.0", "7_4"},   {"Sql2017", "14.0.3025.34", "7_4"},
    {"Sql2019", "15.0.4236.7", "7_4"},   {"Sql2022", "16.0.4085.2", "7_4"},
};

} // namespace

class TediousLogin : public testing::TestWithParam<GenerationCase> {};

TEST_P(TediousLogin, NegotiatesTheGenerationsTdsVersion)
{
    const GenerationCase& g = GetParam();
    TestServer server(clients::smallCatalogue(g.version));
    const json out = clients::runTedious(
        job(server, {{{"sql", "SELECT SERVERPROPERTY('ProductVersion'), DB_NAME()"}}}, g.version));
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    EXPECT_EQ(out["login"]["tdsVersion"], g.tds);
    EXPECT_EQ(out["login"]["infos"],
              json::array({info(5701, 2, "Changed database context to 'master'."),
                           info(5703, 1, "Changed language setting to us_english.")}));
    EXPECT_EQ(out["steps"][0]["rows"], json::array({{g.version, "master"}})) << out.dump();
}

INSTANTIATE_TEST_SUITE_P(Clients, TediousLogin, testing::ValuesIn(kGenerations), rows::name);

struct StatementsCase {
    const char* name;
    const char* version;
    const char* listDatabases;
};

class TediousStatements : public testing::TestWithParam<StatementsCase> {};

TEST_P(TediousStatements, GiveRowsErrorsAndInformationalMessages)
{
    const StatementsCase& c = GetParam();
    TestServer server(clients::smallCatalogue(c.version));
    const json out = clients::runTedious(job(server,
                                             {{{"sql", c.listDatabases}},
                                              {{"sql", "USE pubs"}},
                                              {{"sql", "SELECT name FROM nosuch"}},
                                              {{"sql", "DBCC SHRINKFILE (pubs_log, 0)"}},
                                              {{"sql", "SELECT DB_NAME()"}}},
                                             c.version));
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    const json& steps = out["steps"];
    ASSERT_EQ(steps.size(), 5u) << out.dump();

    EXPECT_EQ(steps[0]["rows"], json::array({{"master"}, {"pubs"}}));
    EXPECT_EQ(steps[0]["columns"][0]["type"], "NVarChar");

    EXPECT_FALSE(steps[1].contains("error")) << steps[1].dump();
    EXPECT_EQ(steps[1]["databases"], json::array({"pubs"}));
    EXPECT_EQ(steps[1]["infos"],
              json::array({info(5701, 1, "Changed database context to 'pubs'.")}));

    EXPECT_EQ(steps[2]["error"]["number"], 208) << steps[2].dump();
    EXPECT_EQ(steps[2]["errors"], json::array({{{"number", 208},
                                                {"state", 1},
                                                {"class", 16},
                                                {"message", "Invalid object name 'nosuch'."}}}));

    // Severity 10 reaches the client as class 0.
    const json& shrink = steps[3];
    EXPECT_FALSE(shrink.contains("error")) << shrink.dump();
    EXPECT_EQ(shrink["rows"].size(), 1u) << shrink.dump();
    ASSERT_FALSE(shrink["infos"].empty()) << shrink.dump();
    for (const json& m : shrink["infos"])
        EXPECT_EQ(m["class"], 0) << m.dump();
    EXPECT_EQ(shrink["infos"].back()["number"], 2528);

    EXPECT_EQ(steps[4]["rows"], json::array({{"pubs"}})) << "the connection works on";
}

INSTANTIATE_TEST_SUITE_P(
    Clients, TediousStatements,
    testing::Values(StatementsCase{"Sql2000", "8.00.2039", "SELECT name FROM master..sysdatabases"},
                    StatementsCase{"Sql2022", "16.0.4085.2", "SELECT name FROM sys.databases"}),
    rows::name);

TEST(TediousCancel, OfADelayedBatchIsAcknowledgedAndTheConnectionWorksOn)
{
    // tedious sends a batch of SET statements of its own right after login: batch 1.
    TestServer server(
        clients::smallCatalogue("15.0.4236.7", {{"batch_delay_s", 30}, {"delay_batches", 2}}));
    const json out =
        clients::runTedious(job(server, {{{"sql", "SELECT DB_NAME()"}, {"cancelAfterMs", 300}},
                                         {{"sql", "SELECT DB_NAME()"}}}));
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    ASSERT_EQ(out["steps"].size(), 2u) << out.dump();
    EXPECT_EQ(out["steps"][0]["error"]["code"], "ECANCEL") << out.dump();
    EXPECT_EQ(out["steps"][1]["rows"], json::array({{"master"}})) << out.dump();
    EXPECT_FALSE(out.contains("connectionError")) << out.dump();

    const auto log = server.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2]["sql"], "SELECT DB_NAME()");
    EXPECT_EQ(log[2]["cancelled"], true);
    EXPECT_FALSE(log[3].contains("cancelled"));
}

TEST(TediousCancel, DuringACheckpointEndsTheBatchThereAndKeepsWhatRanBefore)
{
    TestServer server(clients::smallCatalogue("16.0.4085.2", {{"checkpoint_delay_s", 30}}));
    const std::string batch = "USE pubs ALTER DATABASE pubs SET RECOVERY SIMPLE CHECKPOINT "
                              "ALTER DATABASE pubs SET RECOVERY FULL";
    const json out = clients::runTedious(
        job(server, {{{"sql", batch}, {"cancelAfterMs", 500}},
                     {{"sql", "SELECT DB_NAME(), recovery_model_desc FROM sys.databases "
                              "WHERE name = N'pubs'"}}}));
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    ASSERT_EQ(out["steps"].size(), 2u) << out.dump();
    EXPECT_EQ(out["steps"][0]["error"]["code"], "ECANCEL") << out.dump();
    EXPECT_EQ(out["steps"][1]["rows"], json::array({{"pubs", "SIMPLE"}})) << out.dump();

    const auto log = server.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2]["sql"], batch);
    EXPECT_EQ(log[2]["cancelled"], true);
}
