// The running server through jTDS, the JDBC driver from Debian's libjtds-java: a third reading of
// our protocol. jTDS speaks TDS 7.1 to every SQL Server and sends a batch of its own right after
// login (SELECT @@MAX_PRECISION and SET statements), failing the login if that batch fails. A
// query time-out sends a cancel and waits for its acknowledgement.

#include "ForeignClients.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

using rows::PrintTo;

struct FamilyCase {
    const char* name;
    const char* version;
    const char* productVersion; // as jTDS reports it from LOGINACK
};

} // namespace

class JtdsLogin : public testing::TestWithParam<FamilyCase> {};

TEST_P(JtdsLogin, SpeaksTds71AndReadsASelect)
{
    const FamilyCase& c = GetParam();
    TestServer server(clients::smallCatalogue(c.version));
    const json out = clients::runJtds(server.port(), "sa", "", {"SELECT DB_NAME()"});
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    EXPECT_EQ(out["login"]["tdsVersion"], "7.1");
    EXPECT_EQ(out["login"]["productVersion"], c.productVersion);
    ASSERT_EQ(out["steps"].size(), 1u) << out.dump();
    EXPECT_FALSE(out["steps"][0].contains("errors")) << out.dump();
    EXPECT_EQ(out["steps"][0]["results"],
              json::array({{{"columns", {"nvarchar"}}, {"rows", {{"master"}}}}}));
    const auto batches = server.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].rfind("SELECT @@MAX_PRECISION", 0), 0u) << batches[0];
}

INSTANTIATE_TEST_SUITE_P(Clients, JtdsLogin,
                         testing::Values(FamilyCase{"Sql2000", "8.00.2039", "08.00.2039"},
                                         FamilyCase{"Sql2005", "9.00.5000.00", "09.00.5000"},
                                         FamilyCase{"Sql2008R2", "10.50.6000.34", "10.50.6000"},
                                         FamilyCase{"Sql2022", "16.0.4085.2", "16.00.4085"}),
                         rows::name);

TEST(JtdsCancel, QueryTimeOutOfADelayedBatchIsAcknowledgedAndTheConnectionWorksOn)
{
    // jTDS's own batch after login is batch 1.
    TestServer server(
        clients::smallCatalogue("16.0.4085.2", {{"batch_delay_s", 30}, {"delay_batches", 2}}));
    const json out = clients::runJtds(server.port(), "sa", "",
                                      {"@timeout=1 SELECT DB_NAME()", "SELECT DB_NAME()"});
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    ASSERT_EQ(out["steps"].size(), 2u) << out.dump();
    EXPECT_EQ(out["steps"][0]["errors"][0]["state"], "HYT00") << out.dump();
    EXPECT_EQ(out["steps"][1]["results"][0]["rows"], json::array({{"master"}})) << out.dump();
    const auto log = server.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2]["cancelled"], true);
}
