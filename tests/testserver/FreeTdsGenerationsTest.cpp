// FreeTDS, the driver the tool itself uses, against every generation: the ODBC driver negotiates
// the generation's TDS version and reads what the server sends at login and after, and tsql
// shows errors with their class and informational messages with class 0, as real servers send.

#include "ForeignClients.h"
#include "rows/RowName.h"
#include "testserver/Command.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using rows::PrintTo;

struct GenerationCase {
    const char* name;
    const char* version;
    const char* tds;  // as FreeTDS reports the version in use; it does not tell 7.3A from 7.3B
    const char* dbms; // SQL_DBMS_VER, from LOGINACK
};

const GenerationCase kGenerations[] = {
    {"Sql2000", "8.00.2039", "7.1", "08.00.2039"},
    {"Sql2005", "9.00.5000.00", "7.2", "09.00.5000"},
    {"Sql2008", "10.0.6547.0", "7.3", "10.00.6547"},
    {"Sql2008R2", "10.50.6000.34", "7.3", "10.50.6000"},
    {"Sql2012", "11.0.3156.0", "7.4", "11.00.3156"},
    {"Sql2014", "12.0.5223.6", "7.4", "12.00.5223"},
    {"Sql2016", "13.0.5026.0", "7.4", "13.00.5026"},
    {"Sql2017", "14.0.3025.34", "7.4", "14.00.3025"},
    {"Sql2019", "15.0.4236.7", "7.4", "15.00.4236"},
    {"Sql2022", "16.0.4085.2", "7.4", "16.00.4085"},
};

} // namespace

class FreeTdsOdbcLogin : public testing::TestWithParam<GenerationCase> {};

TEST_P(FreeTdsOdbcLogin, NegotiatesTheGenerationsTdsVersion)
{
    const GenerationCase& g = GetParam();
    TestServer server(clients::smallCatalogue(g.version));
    probe::Connection c;
    ASSERT_EQ(c.connect(probe::connectionString(server.port(), "sa", "")), probe::Rc::Success);
    EXPECT_EQ(c.tdsVersion(), g.tds);
    EXPECT_EQ(c.dbmsVersion(), g.dbms);
    EXPECT_EQ(c.column("SELECT SERVERPROPERTY('ProductVersion')"),
              std::vector<std::string>{g.version});
    const auto use = c.run("USE pubs");
    ASSERT_EQ(use.size(), 1u);
    EXPECT_EQ(use[0].rc, probe::Rc::SuccessWithInfo);
    EXPECT_TRUE(use[0].hasNative(5701)) << use[0].allText();
    EXPECT_EQ(c.column("SELECT DB_NAME()"), std::vector<std::string>{"pubs"});
}

INSTANTIATE_TEST_SUITE_P(Clients, FreeTdsOdbcLogin, testing::ValuesIn(kGenerations), rows::name);

TEST(FreeTdsTsql, ShowsErrorsWithTheirClassAndInformationalMessagesWithClassZero)
{
    TestServer server(clients::smallCatalogue("16.0.4085.2"));
    const std::string out = command::tsql(server.port(), "sa", "",
                                          "USE pubs\ngo\nSELECT name FROM nosuch\ngo\n"
                                          "DBCC SHRINKFILE (pubs_log, 0)\ngo\n"
                                          "SELECT DB_NAME()\ngo\nquit\n");
    EXPECT_NE(out.find("Msg 208 (severity 16, state 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("Msg 2528 (severity 0, state 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("\npubs\n"), std::string::npos) << out;
}
