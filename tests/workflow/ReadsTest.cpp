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

// ---- A log's usage ------------------------------------------------------------------------------

namespace {

struct UsageCase {
    const char* name;
    BatchResult result; // its rows are handed to the fold as Query::run's row sink hands them
    QStringList files;  // "id: vlfs/active, active bytes, end", by file id
    QString reason;
    bool refused = false;
    std::optional<QString> failure;
};

QStringList describe(const LogUsage& usage)
{
    QStringList files;
    for (const auto& [id, file] : usage.files) {
        files << QStringLiteral("%1: %2/%3, %4, %5")
                     .arg(id)
                     .arg(file.vlfs)
                     .arg(file.activeVlfs)
                     .arg(file.activeBytes)
                     .arg(file.activeEndBytes);
    }
    return files;
}

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsFoldedPerFileAsTheRowsCome)
{
    const UsageCase& c = GetParam();
    LogUsageFold fold;
    BatchResult ended = c.result;
    for (RowSet& rowSet : ended.rowSets) {
        for (const QStringList& row : rowSet.rows) {
            fold.take(rowSet, row);
        }
        rowSet.rows.clear(); // the sink keeps none
    }
    const Read<LogUsage> read = fold.finish(ended);
    EXPECT_EQ(describe(read.values), c.files);
    EXPECT_EQ(read.values.reason, c.reason);
    EXPECT_EQ(read.values.refused, c.refused);
    EXPECT_EQ(read.failure, c.failure);
}

const QStringList kLogInfo2000{QStringLiteral("FileId"),      QStringLiteral("FileSize"),
                               QStringLiteral("StartOffset"), QStringLiteral("FSeqNo"),
                               QStringLiteral("Status"),      QStringLiteral("Parity"),
                               QStringLiteral("CreateLSN")};
const QStringList kView{QStringLiteral("file_id"), QStringLiteral("vlf_begin_offset"),
                        QStringLiteral("vlf_size_mb"), QStringLiteral("vlf_active")};

// A DBCC LOGINFO row of 2000 to 2008 R2.
QStringList vlf(int file, qint64 size, qint64 offset, int status)
{
    return {QString::number(file), QString::number(size),   QString::number(offset),
            QStringLiteral("10"),  QString::number(status), QStringLiteral("128"),
            QStringLiteral("0")};
}

BatchResult rowSets(std::vector<RowSet> sets)
{
    BatchResult result;
    result.rowSets = std::move(sets);
    return result;
}

BatchResult failing(BatchResult result, const QString& error, std::vector<int> numbers)
{
    result.failed = true;
    result.error = error;
    result.errorNumbers = std::move(numbers);
    return result;
}

const QString kLogInfoRefused =
    QStringLiteral("User 'operator' does not have permission to run DBCC LOGINFO");

INSTANTIATE_TEST_SUITE_P(
    Reads, Usage,
    testing::Values(
        // Two log files, their rows mixed; a wrapped log whose active part sits at the end.
        UsageCase{
            "loginfo_two_files_in_any_order",
            rowSets({{kLogInfo2000,
                      {vlf(3, 262144, 8192, 0), vlf(2, 253952, 8192, 0), vlf(2, 253952, 262144, 2),
                       vlf(3, 262144, 270336, 2), vlf(2, 253952, 516096, 2),
                       vlf(3, 262144, 532480, 0)}}}),
            {QStringLiteral("2: 3/2, 507904, 770048"), QStringLiteral("3: 3/1, 262144, 532480")},
            QString()},
        UsageCase{
            "loginfo_from_2012_with_recovery_unit_first",
            rowSets({{QStringList{QStringLiteral("RecoveryUnitId")} + kLogInfo2000,
                      {QStringList{QStringLiteral("0")} + vlf(2, 1048576, 8192, 2),
                       QStringList{QStringLiteral("0")} + vlf(2, 1048576, 1056768, 0)}},
                     {{QStringLiteral("log_reuse_wait_desc")}, {{QStringLiteral("LOG_BACKUP")}}}}),
            {QStringLiteral("2: 2/1, 1048576, 1056768")},
            QStringLiteral("LOG_BACKUP")},
        UsageCase{
            "view_in_megabytes",
            rowSets({{kView,
                      {{QStringLiteral("2"), QStringLiteral("8192"), QStringLiteral("0.25"),
                        QStringLiteral("0")},
                       {QStringLiteral("2"), QStringLiteral("270336"), QStringLiteral("0.25"),
                        QStringLiteral("1")}}},
                     {{QStringLiteral("log_reuse_wait_desc")}, {{QStringLiteral("NOTHING")}}}}),
            {QStringLiteral("2: 2/1, 262144, 532480")},
            QStringLiteral("NOTHING")},
        UsageCase{"no_active_vlf",
                  rowSets({{kLogInfo2000, {vlf(2, 253952, 8192, 0), vlf(2, 253952, 262144, 0)}}}),
                  {QStringLiteral("2: 2/0, 0, 0")},
                  QString()},
        // The reason still comes when the VLFs are refused; the refusal says so.
        UsageCase{"loginfo_refused",
                  failing(rowSets({{{QStringLiteral("log_reuse_wait_desc")},
                                    {{QStringLiteral("ACTIVE_TRANSACTION")}}}}),
                          kLogInfoRefused, {2571}),
                  {},
                  QStringLiteral("ACTIVE_TRANSACTION"),
                  true,
                  kLogInfoRefused},
        UsageCase{"view_refused",
                  failing(BatchResult{},
                          QStringLiteral("VIEW DATABASE STATE permission denied in database "
                                         "'pubs'.\nThe user does not have permission to perform "
                                         "this action"),
                          {300, 297}),
                  {},
                  QString(),
                  true,
                  QStringLiteral("VIEW DATABASE STATE permission denied in database 'pubs'.\nThe "
                                 "user does not have permission to perform this action")},
        UsageCase{"view_unknown_before_2017",
                  failing(BatchResult{}, QStringLiteral("Invalid object name 'sys.dm_db_log_info'"),
                          {208}),
                  {},
                  QString(),
                  false,
                  QStringLiteral("Invalid object name 'sys.dm_db_log_info'")},
        UsageCase{"link_lost",
                  failing(BatchResult{}, QStringLiteral("Unexpected EOF from the server"), {}),
                  {},
                  QString(),
                  false,
                  QStringLiteral("Unexpected EOF from the server")},
        UsageCase{
            "lacking_status",
            rowSets({{{QStringLiteral("FileId"), QStringLiteral("FileSize"),
                       QStringLiteral("StartOffset")},
                      {{QStringLiteral("2"), QStringLiteral("8192"), QStringLiteral("8192")}}}}),
            {},
            QString(),
            false,
            QStringLiteral("Query: Field 'Status' not found")},
        UsageCase{"no_row_set",
                  BatchResult{},
                  {},
                  QString(),
                  false,
                  QStringLiteral("Query: CommandText does not return a result set")}),
    rows::name);

struct PercentCase {
    const char* name;
    qint64 activeBytes;
    qint64 fileKilobytes;
    int percent;
};

class ActivePercent : public testing::TestWithParam<PercentCase> {};

TEST_P(ActivePercent, IsAWholeNumberRoundedUp)
{
    FileUsage usage;
    usage.activeBytes = GetParam().activeBytes;
    EXPECT_EQ(activePercent(usage, GetParam().fileKilobytes), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Reads, ActivePercent,
                         testing::Values(PercentCase{"nothing_active", 0, 1024, 0},
                                         PercentCase{"one_byte_shows_one", 1, 1024 * 1024, 1},
                                         PercentCase{"exactly_half", 512 * 1024, 1024, 50},
                                         PercentCase{"a_byte_over_half", 512 * 1024 + 1, 1024, 51},
                                         PercentCase{"all", 1024 * 1024, 1024, 100},
                                         PercentCase{"more_than_the_size_reads", 2048 * 1024, 1024,
                                                     100},
                                         PercentCase{"size_unknown", 8192, 0, 100}),
                         rows::name);

TEST(Sizes, AreReadBackFromTheirText)
{
    EXPECT_EQ(sizeKilobytes(QStringLiteral("1024 KB")), 1024);
    EXPECT_EQ(sizeKilobytes(QStringLiteral(" 81920 KB ")), 81920);
    EXPECT_EQ(sizeKilobytes(QStringLiteral("1024")), std::nullopt);
    EXPECT_EQ(sizeKilobytes(QStringLiteral("x KB")), std::nullopt);
}

} // namespace
