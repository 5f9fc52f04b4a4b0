// The connection and the query against the test server, through the real ODBC driver.
#include "db/Connection.h"
#include "db/Query.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QStringList>

using namespace db;

namespace {

// A 2000-generation server with two user databases.
nlohmann::json catalogue(const std::string& version = "8.00.2039")
{
    return {
        {"version", version},
        {"server_name", "TESTSRV"},
        {"logins", {{{"name", "sa"}, {"password", "secret"}}}},
        {"databases",
         {
             {{"name", "master"},
              {"recovery", "SIMPLE"},
              {"log_reuse_wait", "NOTHING"},
              {"files",
               {{{"name", "master"},
                 {"filename", "C:\\MSSQL\\Data\\master.mdf"},
                 {"size_kb", 12800},
                 {"usage", "data only"}},
                {{"name", "mastlog"},
                 {"filename", "C:\\MSSQL\\Data\\mastlog.ldf"},
                 {"size_kb", 1024},
                 {"min_kb", 512},
                 {"used_kb", 300},
                 {"usage", "log only"}}}}},
             {{"name", "销售数据"},
              {"recovery", "FULL"},
              {"log_reuse_wait", "NOTHING"},
              {"files",
               {{{"name", "sales"},
                 {"filename", "D:\\数据\\sales.mdf"},
                 {"size_kb", 4096},
                 {"usage", "data only"}},
                {{"name", "sales_log"},
                 {"filename", "D:\\数据\\sales_log.ldf"},
                 {"size_kb", 81920},
                 {"min_kb", 512},
                 {"used_kb", 40000},
                 {"usage", "log only"}}}}},
         }},
        {"faults",
         {{"login_delay_s", 0},
          {"batch_delay_s", 0},
          {"drop_on_batch", nullptr},
          {"fail_list_query", false}}},
    };
}

QString connectionString(const TestServer& server,
                         const QString& password = QStringLiteral("secret"))
{
    return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;User ID=sa;Initial Catalog=Master;"
                          "Data Source=127.0.0.1,%2")
        .arg(password)
        .arg(server.port());
}

class QueryAgainstServer : public testing::Test {
protected:
    void start(const nlohmann::json& json = catalogue())
    {
        server = std::make_unique<TestServer>(json.dump());
        data.setConnectionString(connectionString(*server));
        data.setConnected(true);
    }

    std::unique_ptr<TestServer> server;
    Connection data;
    Query query{data};
};

// The values of one column of a row set, in the order of its rows.
QStringList column(const RowSet& rowSet, int position)
{
    QStringList values;
    for (const QStringList& row : rowSet.rows) {
        values << row.at(position);
    }
    return values;
}

TEST_F(QueryAgainstServer, ConnectsOnceAndReadsTheDatabaseList)
{
    start();
    EXPECT_TRUE(data.connected());
    EXPECT_EQ(data.serverVersion().left(5), QStringLiteral("08.00"));
    const BatchResult result = query.run(QStringLiteral("select name from sysdatabases "));
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    EXPECT_EQ(column(result.rowSets[0], 0),
              (QStringList{QStringLiteral("master"), QStringLiteral("销售数据")}));
    EXPECT_FALSE(query.active());
    ASSERT_EQ(server->logins().size(), 1u);
    EXPECT_EQ(server->batches(), std::vector<std::string>{"select name from sysdatabases "});
}

TEST_F(QueryAgainstServer, AFailedLoginRaisesTheServersTextAndStaysClosed)
{
    server = std::make_unique<TestServer>(catalogue().dump());
    data.setConnectionString(connectionString(*server, QStringLiteral("wrong")));
    try {
        data.setConnected(true);
        FAIL() << "a wrong password connected";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Login failed for user 'sa'"));
        // The server's refusal, with its number, and the driver's own words.
        EXPECT_GE(error.records().size(), 2u);
        EXPECT_TRUE(std::any_of(error.records().begin(), error.records().end(),
                                [](const Diagnostic& r) { return r.native == 18456; }));
    }
    EXPECT_FALSE(data.connected());
}

// The USE gives no row set; sp_helpfile's comes with its columns named as the server sent them.
TEST_F(QueryAgainstServer, PassesOverResultsWithoutRowsToTheRowSet)
{
    start();
    const BatchResult result = query.run(QStringLiteral("USE [销售数据]  EXEC sp_helpfile "));
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    const RowSet& files = result.rowSets[0];
    EXPECT_EQ(files.columns, (QStringList{"name", "fileid", "filename", "filegroup", "size",
                                          "maxsize", "growth", "usage"}));
    ASSERT_EQ(files.rows.size(), 2u);
    EXPECT_EQ(files.rows[0][0].trimmed(), QStringLiteral("sales"));
    EXPECT_EQ(files.rows[0][7], QStringLiteral("data only"));
    EXPECT_EQ(files.rows[1][2].trimmed(), QStringLiteral("D:\\数据\\sales_log.ldf"));
}

TEST_F(QueryAgainstServer, ABatchWithoutRowSetGivesItsMessagesAndNoRowSet)
{
    start();
    const BatchResult result = query.run(QStringLiteral("USE [销售数据]"));
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    EXPECT_TRUE(result.rowSets.empty());
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages.front().number, 5701);
    EXPECT_EQ(result.messages.front().text,
              QStringLiteral("Changed database context to '销售数据'."));
    EXPECT_FALSE(query.active());
}

using rows::PrintTo;

struct RejectedCase {
    const char* name;
    const char* sql;
    const char* text;
};

class RejectedBatches : public QueryAgainstServer,
                        public testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedBatches, FailWithTheServersOwnText)
{
    start();
    const BatchResult result = query.run(QString::fromUtf8(GetParam().sql));
    EXPECT_TRUE(result.failed) << "the batch was taken";
    EXPECT_EQ(result.error, QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(query.active());
    // The connection stays usable.
    EXPECT_TRUE(data.connected());
    const BatchResult list = query.run(QStringLiteral("select name from sysdatabases "));
    EXPECT_FALSE(list.failed) << list.error.toStdString();
    ASSERT_EQ(list.rowSets.size(), 1u);
    EXPECT_EQ(list.rowSets[0].rows.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Db, RejectedBatches,
    testing::Values(
        RejectedCase{"syntax", "USE my db  EXEC sp_helpfile ", "Incorrect syntax near 'db'"},
        RejectedCase{"unknown_database", "USE [nosuch]  EXEC sp_helpfile ",
                     "Could not locate entry in sysdatabases for database 'nosuch'. No entry found "
                     "with that name. Make sure that the name is entered correctly"},
        RejectedCase{"error_after_the_row_set", "USE master  EXEC sp_helpfile EXEC sp_nosuch",
                     "Could not find stored procedure 'sp_nosuch'"},
        RejectedCase{"error_without_a_row_set", "USE master EXEC sp_nosuch",
                     "Could not find stored procedure 'sp_nosuch'"}),
    rows::name);

TEST_F(QueryAgainstServer, KeepsTheServersInformationalMessages)
{
    start();
    const BatchResult result = query.run(QStringLiteral("USE master  EXEC sp_helpfile "));
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages.front().number, 5701);
    EXPECT_EQ(result.messages.front().text,
              QStringLiteral("Changed database context to 'master'."));
    ASSERT_EQ(result.rowSets.size(), 1u);
    EXPECT_EQ(result.rowSets[0].messagesBefore, 1);
}

// Connecting again is the caller's step, never a side effect of a query.
TEST_F(QueryAgainstServer, ALostLinkClosesTheConnectionUntilTheCallerConnectsAgain)
{
    nlohmann::json json = catalogue();
    json["faults"]["drop_on_batch"] = 1;
    start(json);
    const QString sql = QStringLiteral("select name from sysdatabases ");
    const BatchResult lost = query.run(sql);
    EXPECT_TRUE(lost.failed);
    EXPECT_FALSE(lost.error.isEmpty());
    EXPECT_FALSE(data.connected());

    const BatchResult closed = query.run(sql);
    EXPECT_TRUE(closed.failed) << "a closed connection ran a query";
    EXPECT_EQ(closed.error, QStringLiteral("Query: the connection to the server is closed"));
    EXPECT_TRUE(closed.rowSets.empty());
    EXPECT_EQ(server->logins().size(), 1u);

    data.setConnected(true);
    const BatchResult again = query.run(sql);
    EXPECT_FALSE(again.failed) << again.error.toStdString();
    ASSERT_EQ(again.rowSets.size(), 1u);
    EXPECT_EQ(again.rowSets[0].rows.size(), 2u);
}

TEST_F(QueryAgainstServer, MovesOnToLaterRowSetsAndReportsAFailureMetOnTheWay)
{
    start();
    const BatchResult result = query.run(QStringLiteral(
        "USE master  select name from sysdatabases EXEC sp_nosuch EXEC sp_helpfile "));
    EXPECT_TRUE(result.failed) << "the failed statement was not reported";
    EXPECT_EQ(result.error, QStringLiteral("Could not find stored procedure 'sp_nosuch'"));
    // The server went on after the unknown procedure: the next row set is still read.
    ASSERT_EQ(result.rowSets.size(), 2u);
    EXPECT_EQ(result.rowSets[0].rows.size(), 2u);
    ASSERT_FALSE(result.rowSets[1].rows.empty());
    EXPECT_EQ(result.rowSets[1].rows[0][0].trimmed(), QStringLiteral("master"));
    EXPECT_TRUE(data.connected());

    // A message after the last row set is kept, and comes after it.
    const BatchResult ended = query.run(QStringLiteral("select name from sysdatabases USE master"));
    EXPECT_FALSE(ended.failed) << ended.error.toStdString();
    ASSERT_EQ(ended.rowSets.size(), 1u);
    EXPECT_EQ(ended.rowSets[0].messagesBefore, 0);
    ASSERT_EQ(ended.messages.size(), 1u);
    EXPECT_EQ(ended.messages.back().number, 5701);
}

} // namespace
