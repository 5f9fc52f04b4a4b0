// How a query reads the rows of a row set, through the real ODBC driver and the test server: in
// blocks (blocks of four put the cases on the edges of blocks; the default is what the program
// uses) and row by row, the reading that the layer falls back to where blocks are not allowed.
#include "db/Connection.h"
#include "db/Query.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QStringList>

using namespace db;

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using rows::PrintTo;

struct Reading {
    const char* name;
    int blockRows; // 0: the connection's default
};

const Reading kReadings[] = {{"blocks_of_4", 4}, {"default_blocks", 0}, {"row_by_row", 1}};

// The database names of the catalogues, in the server's order: one with blanks around it, one
// that starts with what a byte order mark would be, and, chosen to sit on the edges of blocks of
// four, the longest name a column holds as the last row of the first block, made of
// Chinese characters (128 UTF-16 units, 384 UTF-8 bytes), and one of characters outside the
// Basic Multilingual Plane (64 characters, 128 UTF-16 units) as the first row of the second.
QString nameAt(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("master");
    case 1:
        return QStringLiteral("  padded  ");
    case 2:
        return QStringLiteral("\uFEFFbom_\uFFFE_数据"); // no byte order marks, but characters
    case 3:
        return QString(128, QChar(0x6570)); // 数
    case 4: {
        QString name;
        for (int i = 0; i < 64; ++i) {
            name += QString::fromUcs4(U"\U00020000", 1);
        }
        return name;
    }
    default:
        return QStringLiteral("db_%1_数据").arg(index);
    }
}

QStringList namesOf(int databases)
{
    QStringList names;
    for (int i = 0; i < databases; ++i) {
        names << nameAt(i);
    }
    return names;
}

// Every other database after master has no data file, so that its filename is NULL.
nlohmann::json catalogueOf(int databases)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < databases; ++i) {
        nlohmann::json files = nlohmann::json::array();
        if (i % 2 == 0) {
            files.push_back({{"name", "data"},
                             {"filename", "D:\\数据\\" + std::to_string(i) + ".mdf"},
                             {"size_kb", 4096}});
        }
        files.push_back({{"name", "log"}, {"size_kb", 1024}, {"usage", "log only"}});
        list.push_back({{"name", nameAt(i).toStdString()}, {"recovery", "FULL"}, {"files", files}});
    }
    return {{"version", "8.00.2039"}, {"databases", list}};
}

class QueryRows : public testing::Test {
protected:
    void start(const nlohmann::json& catalogue, int blockRows)
    {
        server = std::make_unique<TestServer>(catalogue.dump());
        data = std::make_unique<Connection>();
        query = std::make_unique<Query>(*data);
        if (blockRows > 0) {
            data->setBlockRows(blockRows);
        }
        data->setConnectionString(
            QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa;Initial Catalog=Master;"
                           "Data Source=127.0.0.1,%1")
                .arg(server->port()));
        data->setConnected(true);
    }

    BatchResult run(const char* sql) { return query->run(QString::fromUtf8(sql)); }

    std::unique_ptr<TestServer> server;
    std::unique_ptr<Connection> data;
    std::unique_ptr<Query> query;
};

// The first column of every row of a row set.
QStringList firstColumn(const RowSet& rowSet)
{
    QStringList values;
    for (const QStringList& row : rowSet.rows) {
        values << row.at(0);
    }
    return values;
}

// The list query fails part way, as it does for a deadlock victim: `sent` rows reach the client,
// then the error.
const QString kDeadlock = QStringLiteral(
    "Transaction (Process ID 52) was deadlocked on lock resources with another process and "
    "has been chosen as the deadlock victim. Rerun the transaction");

nlohmann::json deadlockAfter(int sent, int databases = 10)
{
    nlohmann::json catalogue = catalogueOf(databases);
    catalogue["faults"]["fail_list_query"] = {
        {"times", 1},     {"after_rows", sent}, {"number", 1205},
        {"severity", 13}, {"state", 51},        {"message", kDeadlock.toStdString() + "."}};
    return catalogue;
}

// ---- The database list at sizes around the blocks --------------------------------------------

struct ListCase {
    const char* name;
    int blockRows; // 0: the connection's default
    int databases;
};

class ListSizes : public QueryRows, public testing::WithParamInterface<ListCase> {};

// Kept in the result, and handed row by row to a caller that folds them.
TEST_P(ListSizes, ComeWholeAndInTheServersOrder)
{
    start(catalogueOf(GetParam().databases), GetParam().blockRows);
    const QStringList expected = namesOf(GetParam().databases);

    const BatchResult kept = run("select name from sysdatabases ");
    EXPECT_FALSE(kept.failed) << kept.error.toStdString();
    ASSERT_EQ(kept.rowSets.size(), 1u);
    EXPECT_EQ(firstColumn(kept.rowSets[0]), expected);

    QStringList folded;
    const BatchResult handed =
        query->run(QStringLiteral("select name from sysdatabases "),
                   [&](const RowSet& rowSet, const QStringList& row) {
                       EXPECT_EQ(rowSet.columns, QStringList{QStringLiteral("name")});
                       EXPECT_TRUE(rowSet.rows.empty());
                       ASSERT_EQ(row.size(), 1);
                       folded << row[0];
                   });
    EXPECT_FALSE(handed.failed) << handed.error.toStdString();
    EXPECT_EQ(folded, expected);
    ASSERT_EQ(handed.rowSets.size(), 1u);
    EXPECT_EQ(handed.rowSets[0].columns, QStringList{QStringLiteral("name")});
    EXPECT_TRUE(handed.rowSets[0].rows.empty()); // handed over, not kept
}

INSTANTIATE_TEST_SUITE_P(Db, ListSizes,
                         testing::Values(ListCase{"one_row", 4, 1}, ListCase{"one_block", 4, 4},
                                         ListCase{"a_block_and_a_row", 4, 5},
                                         ListCase{"two_blocks_and_a_half", 4, 10},
                                         ListCase{"default_blocks_600_rows", 0, 600},
                                         ListCase{"row_by_row_10_rows", 1, 10}),
                         rows::name);

// ---- What every reading does alike ------------------------------------------------------------

class EveryReading : public QueryRows, public testing::WithParamInterface<Reading> {};

TEST_P(EveryReading, GivesNullsNumbersAndTextsOfARowAsTheServerSentThem)
{
    constexpr int databases = 10;
    start(catalogueOf(databases), GetParam().blockRows);
    const BatchResult result = run("select name, dbid, status, filename from sysdatabases ");
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    const RowSet& list = result.rowSets[0];
    EXPECT_EQ(list.columns, (QStringList{QStringLiteral("name"), QStringLiteral("dbid"),
                                         QStringLiteral("status"), QStringLiteral("filename")}));
    ASSERT_EQ(list.rows.size(), size_t(databases));
    for (int i = 0; i < databases; ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = list.rows[size_t(i)];
        ASSERT_EQ(row.size(), 4);
        EXPECT_EQ(row[0], nameAt(i));
        EXPECT_EQ(row[1], QString::number(i + 1));
        EXPECT_EQ(row[2], QStringLiteral("65536")); // FULL recovery
        if (i % 2 == 0) {
            EXPECT_EQ(row[3], QStringLiteral("D:\\数据\\%1.mdf").arg(i));
        } else {
            EXPECT_TRUE(row[3].isNull()) << row[3].toStdString();
        }
    }
}

TEST_P(EveryReading, GivesTheColumnsOfARowSetWithoutRows)
{
    start(catalogueOf(3), GetParam().blockRows);
    const BatchResult result = run("select name from sysdatabases where name = 'nosuch'");
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    EXPECT_EQ(result.rowSets[0].columns, QStringList{QStringLiteral("name")});
    EXPECT_TRUE(result.rowSets[0].rows.empty());
}

// The rows before the error are kept, the error is reported with the server's text, and the
// connection stays usable. Six rows put the error inside the second block of four, four on its
// edge.
TEST_P(EveryReading, KeepsTheRowsBeforeAnErrorPartWay)
{
    for (const int sent : {6, 4}) {
        SCOPED_TRACE(sent);
        start(deadlockAfter(sent), GetParam().blockRows);
        const BatchResult result = run("select name from sysdatabases ");
        EXPECT_TRUE(result.failed) << "the failure was not reported";
        EXPECT_EQ(result.error, kDeadlock);
        ASSERT_EQ(result.rowSets.size(), 1u);
        EXPECT_EQ(firstColumn(result.rowSets[0]), namesOf(sent));
        EXPECT_FALSE(query->active());
        EXPECT_TRUE(data->connected());

        const BatchResult again = run("select name from sysdatabases "); // the fault was for once
        EXPECT_FALSE(again.failed) << again.error.toStdString();
        ASSERT_EQ(again.rowSets.size(), 1u);
        EXPECT_EQ(firstColumn(again.rowSets[0]), namesOf(10));
    }
}

// A caller that folds the rows as they come gets those before the error, and the error.
TEST_P(EveryReading, HandsOverTheRowsBeforeAnErrorPartWayAndReportsIt)
{
    start(deadlockAfter(3), GetParam().blockRows);
    QStringList folded;
    const BatchResult result =
        query->run(QStringLiteral("select name from sysdatabases "),
                   [&](const RowSet&, const QStringList& row) { folded << row.at(0); });
    EXPECT_TRUE(result.failed) << "the failure was lost";
    EXPECT_EQ(result.error, kDeadlock);
    EXPECT_EQ(folded, namesOf(3));
    EXPECT_TRUE(data->connected());
}

// The batch goes on after the row set, past a failed statement, to a row set of other columns;
// the failure is reported with both row sets read.
TEST_P(EveryReading, MovesOnPastAFailedStatementToARowSetOfOtherColumns)
{
    constexpr int databases = 10;
    start(catalogueOf(databases), GetParam().blockRows);
    const BatchResult result = run("select name from sysdatabases EXEC sp_nosuch select name, "
                                   "dbid, filename from sysdatabases ");
    EXPECT_TRUE(result.failed) << "the failed statement was not reported";
    EXPECT_EQ(result.error, QStringLiteral("Could not find stored procedure 'sp_nosuch'"));
    ASSERT_EQ(result.rowSets.size(), 2u);
    EXPECT_EQ(firstColumn(result.rowSets[0]), namesOf(databases));
    const RowSet& files = result.rowSets[1];
    EXPECT_EQ(files.columns, (QStringList{QStringLiteral("name"), QStringLiteral("dbid"),
                                          QStringLiteral("filename")}));
    ASSERT_EQ(files.rows.size(), size_t(databases));
    for (int i = 0; i < databases; ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = files.rows[size_t(i)];
        EXPECT_EQ(row[0], nameAt(i));
        EXPECT_EQ(row[1], QString::number(i + 1));
        EXPECT_EQ(row[2].isNull(), i % 2 == 1);
    }
    EXPECT_TRUE(data->connected());
}

INSTANTIATE_TEST_SUITE_P(Db, EveryReading, testing::ValuesIn(kReadings), rows::name);

// A failure part way through a row set read in blocks fails the batch, which the server goes on
// with: the later row set is read whole, and the failure reported at the end.
TEST_F(QueryRows, ReadsOnPastAFailurePartWayThroughABlockReadRowSet)
{
    for (const int blockRows : {4, 0}) {
        SCOPED_TRACE(blockRows);
        start(deadlockAfter(6), blockRows);
        const BatchResult result =
            run("select name from sysdatabases select name from sysdatabases ");
        EXPECT_TRUE(result.failed) << "the failure was lost";
        EXPECT_EQ(result.error, kDeadlock);
        ASSERT_EQ(result.rowSets.size(), 2u);
        EXPECT_EQ(firstColumn(result.rowSets[0]), namesOf(6));
        EXPECT_EQ(firstColumn(result.rowSets[1]), namesOf(10));
        EXPECT_TRUE(data->connected());
    }
}

// ---- Row sets that blocks do not take -----------------------------------------------------------

// A sql_variant column has no width that its description bounds: such a row set is read row by
// row, also on a connection that reads blocks, and its other columns come as well.
TEST_F(QueryRows, ReadsRowByRowWhereAColumnHasNoBoundedWidth)
{
    start(catalogueOf(6), 0);
    const BatchResult result =
        run("select name, SERVERPROPERTY('ProductVersion') from sysdatabases ");
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    ASSERT_EQ(result.rowSets[0].rows.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.rowSets[0].rows[size_t(i)],
                  (QStringList{nameAt(i), QStringLiteral("8.00.2039")}));
    }
}

// A number held in a sql_variant, as SERVERPROPERTY gives several, arrives whole in one read;
// the driver answers every read of it with SQL_SUCCESS_WITH_INFO, which must not be taken for
// the first piece of a longer value.
TEST_F(QueryRows, ReadsANumberHeldInASqlVariant)
{
    nlohmann::json catalogue = catalogueOf(1);
    catalogue["version"] = "16.0";
    start(catalogue, 0);
    const BatchResult result =
        run("SELECT SERVERPROPERTY('EngineEdition'), SERVERPROPERTY('ProductMajorVersion')");
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    ASSERT_EQ(result.rowSets[0].rows.size(), 1u);
    EXPECT_EQ(result.rowSets[0].rows[0], (QStringList{QStringLiteral("3"), QStringLiteral("16")}));
}

} // namespace
