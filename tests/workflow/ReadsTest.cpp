// Reading what a batch returned: the lists, sizes and detail entries, and the backup directory.
#include "workflow/Reads.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

struct SplitCase {
    const char* name;
    QString entry;
    QString location;
    QString size;
};

class DetailEntries : public testing::TestWithParam<SplitCase> {};

TEST_P(DetailEntries, SplitAtTheFirstBar)
{
    const DetailParts parts = splitDetailEntry(GetParam().entry);
    EXPECT_EQ(parts.location, GetParam().location);
    EXPECT_EQ(parts.size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, DetailEntries,
    testing::Values(
        SplitCase{"ordinary", QStringLiteral("C:\\x.ldf|1024 KB"), QStringLiteral("C:\\x.ldf"),
                  QStringLiteral("1024 KB")},
        SplitCase{"second_bar_stays_in_size", QStringLiteral("a|b|c"), QStringLiteral("a"),
                  QStringLiteral("b|c")},
        SplitCase{"empty_path", QStringLiteral("|1 KB"), QString(), QStringLiteral("1 KB")},
        SplitCase{"empty_size", QStringLiteral("C:\\x.ldf|"), QStringLiteral("C:\\x.ldf"),
                  QString()},
        SplitCase{"no_bar", QStringLiteral("abc"), QString(), QStringLiteral("abc")},
        SplitCase{"nothing", QString(), QString(), QString()},
        SplitCase{"long_ascii_size", u'|' + QString(250, u'9'), QString(), QString(200, u'9')},
        // 66 three-byte characters are 198 bytes; the 67th would need 201.
        SplitCase{"long_chinese_size", u'|' + QString(80, QChar(0x5927)), QString(),
                  QString(66, QChar(0x5927))},
        SplitCase{"emoji_not_split", u'|' + QString(199, u'x') + QStringLiteral("\U0001F600"),
                  QString(), QString(199, u'x')}),
    rows::name);

TEST(Sizes, AreWrittenAsTheServerWritesThem)
{
    EXPECT_EQ(sizeText(128), QStringLiteral("1024 KB"));
    EXPECT_EQ(sizeText(0), QStringLiteral("0 KB"));
}

TEST(BackupDirectory, IsTheDirectoryReadOrNothing)
{
    BatchResult registry;
    registry.rowSets.push_back({{QStringLiteral("Value"), QStringLiteral("Data")},
                                {{QStringLiteral("BackupDirectory"), QStringLiteral("D:\\B")}}});
    EXPECT_EQ(readBackupDirectory(registry), QStringLiteral("D:\\B"));
    BatchResult property;
    property.rowSets.push_back({{QString()}, {{QStringLiteral("/var/opt/mssql/backup")}}});
    EXPECT_EQ(readBackupDirectory(property), QStringLiteral("/var/opt/mssql/backup"));
    BatchResult null;
    null.rowSets.push_back({{QString()}, {{QString()}}});
    EXPECT_EQ(readBackupDirectory(null), std::nullopt);
    BatchResult refused;
    refused.failed = true;
    EXPECT_EQ(readBackupDirectory(refused), std::nullopt);
}

// ---- The lists ----------------------------------------------------------------------------------

enum class List { DatabaseNames, LogFiles, ServiceLogFiles };

struct ListCase {
    const char* name;
    List list;
    BatchResult result;
    QStringList values; // a log file as "name|path|size"
    std::optional<QString> failure;
};

// The read of the case's list, its log files written as the table writes them.
Read<QStringList> readList(List list, const BatchResult& result)
{
    if (list == List::DatabaseNames) {
        return readDatabaseNames(result);
    }
    const Read<std::vector<LogFile>> files =
        list == List::LogFiles ? readLogFiles(result) : readServiceLogFiles(result);
    Read<QStringList> read{{}, files.failure};
    for (const LogFile& file : files.values) {
        read.values << file.name + u'|' + file.path + u'|' + file.size;
    }
    return read;
}

class Lists : public testing::TestWithParam<ListCase> {};

TEST_P(Lists, HoldWhatWasReadAndTheFirstFailure)
{
    const Read<QStringList> read = readList(GetParam().list, GetParam().result);
    EXPECT_EQ(read.values, GetParam().values);
    EXPECT_EQ(read.failure, GetParam().failure);
}

// A batch that returned one row set.
BatchResult returned(const QStringList& columns, std::vector<QStringList> values)
{
    BatchResult result;
    result.rowSets.push_back({columns, std::move(values)});
    return result;
}

// The same batch, failed after its results.
BatchResult failedAfter(BatchResult result, const QString& error)
{
    result.failed = true;
    result.error = error;
    return result;
}

// sp_helpfile's row set; each file as its name, filename, size and usage.
BatchResult helpfile(const std::vector<QStringList>& files)
{
    std::vector<QStringList> values;
    for (const QStringList& file : files) {
        values.push_back({file[0], QStringLiteral("1"), file[1], QString(), file[2],
                          QStringLiteral("Unlimited"), QStringLiteral("10%"), file[3]});
    }
    return returned({QStringLiteral("name"), QStringLiteral("fileid"), QStringLiteral("filename"),
                     QStringLiteral("filegroup"), QStringLiteral("size"), QStringLiteral("maxsize"),
                     QStringLiteral("growth"), QStringLiteral("usage")},
                    std::move(values));
}

const QString kNoRowSet = QStringLiteral("Query: CommandText does not return a result set");
const QString kEof = QStringLiteral("Unexpected EOF from the server");
const QStringList kPubsLog{QStringLiteral("pubs_log  "), QStringLiteral("C:\\Data\\pubs_log.ldf"),
                           QStringLiteral("1024 KB"), QStringLiteral("log only")};

INSTANTIATE_TEST_SUITE_P(
    Reads, Lists,
    testing::Values(
        ListCase{"names_as_the_server_returned_them",
                 List::DatabaseNames,
                 returned({QStringLiteral("name")}, {{QStringLiteral("master")},
                                                     {QStringLiteral(" lead\t  ")},
                                                     {QStringLiteral("销售数据")}}),
                 {QStringLiteral("master"), QStringLiteral(" lead\t"), QStringLiteral("销售数据")},
                 std::nullopt},
        ListCase{"names_read_before_a_failure_stay",
                 List::DatabaseNames,
                 failedAfter(returned({QStringLiteral("name")},
                                      {{QStringLiteral("master")}, {QStringLiteral("pubs")}}),
                             kEof),
                 {QStringLiteral("master"), QStringLiteral("pubs")},
                 kEof},
        ListCase{"names_without_a_row_set", List::DatabaseNames, BatchResult{}, {}, kNoRowSet},
        ListCase{"names_batch_failed_before_a_row_set",
                 List::DatabaseNames,
                 failedAfter(BatchResult{}, kEof),
                 {},
                 kEof},
        ListCase{"log_files_log_only_exactly",
                 List::LogFiles,
                 helpfile({{QStringLiteral("pubs"), QStringLiteral("C:\\Data\\pubs.mdf"),
                            QStringLiteral("2048 KB"), QStringLiteral("data only")},
                           kPubsLog,
                           {QStringLiteral("cased"), QStringLiteral("C:\\c.ldf"),
                            QStringLiteral("8 KB"), QStringLiteral("Log Only")},
                           {QStringLiteral("padded"), QStringLiteral("C:\\p.ldf"),
                            QStringLiteral("8 KB"), QStringLiteral("log only ")}}),
                 {QStringLiteral("pubs_log|C:\\Data\\pubs_log.ldf|1024 KB")},
                 std::nullopt},
        ListCase{"log_files_read_before_a_failure_stay",
                 List::LogFiles,
                 failedAfter(helpfile({kPubsLog}), kEof),
                 {QStringLiteral("pubs_log|C:\\Data\\pubs_log.ldf|1024 KB")},
                 kEof},
        ListCase{
            "log_files_without_usage",
            List::LogFiles,
            returned({QStringLiteral("name"), QStringLiteral("filename"), QStringLiteral("size")},
                     {{QStringLiteral("pubs_log"), QStringLiteral("C:\\l.ldf"),
                       QStringLiteral("8 KB")}}),
            {},
            QStringLiteral("Query: Field 'usage' not found")},
        // The batch's own failure is what the operator reads, not what its results lack.
        ListCase{
            "log_files_batch_failure_comes_first",
            List::LogFiles,
            failedAfter(returned({QStringLiteral("name")}, {{QStringLiteral("pubs_log")}}), kEof),
            {},
            kEof},
        ListCase{"log_files_without_a_row_set", List::LogFiles, BatchResult{}, {}, kNoRowSet},
        ListCase{"service_log_files_sized_from_pages",
                 List::ServiceLogFiles,
                 returned({QStringLiteral("name"), QStringLiteral("physical_name"),
                           QStringLiteral("size")},
                          {{QStringLiteral("log  "), QStringLiteral("C:\\Data\\pubs_log.ldf"),
                            QStringLiteral("128")},
                           {QStringLiteral("log2"), QStringLiteral("C:\\Data\\log2.ldf"),
                            QStringLiteral(" 1 ")}}),
                 {QStringLiteral("log|C:\\Data\\pubs_log.ldf|1024 KB"),
                  QStringLiteral("log2|C:\\Data\\log2.ldf|8 KB")},
                 std::nullopt},
        ListCase{"service_log_files_without_size",
                 List::ServiceLogFiles,
                 returned({QStringLiteral("name"), QStringLiteral("physical_name")},
                          {{QStringLiteral("log"), QStringLiteral("C:\\l.ldf")}}),
                 {},
                 QStringLiteral("Query: Field 'size' not found")},
        // The service lists no log file as no row set; nothing is wrong with that.
        ListCase{"service_log_files_without_a_row_set",
                 List::ServiceLogFiles,
                 BatchResult{},
                 {},
                 std::nullopt},
        ListCase{"service_log_files_batch_failed",
                 List::ServiceLogFiles,
                 failedAfter(BatchResult{}, kEof),
                 {},
                 kEof},
        ListCase{"service_log_files_read_before_a_failure_stay",
                 List::ServiceLogFiles,
                 failedAfter(returned({QStringLiteral("name"), QStringLiteral("physical_name"),
                                       QStringLiteral("size")},
                                      {{QStringLiteral("log"), QStringLiteral("C:\\l.ldf"),
                                        QStringLiteral("128")}}),
                             kEof),
                 {QStringLiteral("log|C:\\l.ldf|1024 KB")},
                 kEof}),
    rows::name);

} // namespace
