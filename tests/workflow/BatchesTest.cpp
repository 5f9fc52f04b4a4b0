// The exact texts sent to the server: lists, reads of state, and every batch that shrinks.
#include "workflow/Batches.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>
#include <optional>

using namespace workflow;

namespace {

TEST(Batches, HaveTheirExactTexts)
{
    EXPECT_EQ(databaseListQuery(), QStringLiteral("select name from sysdatabases "));
    EXPECT_EQ(logFileQuery(QStringLiteral("web-shop")),
              QStringLiteral("USE [web-shop]  EXEC sp_helpfile "));

    ShrinkRequest request{QStringLiteral("pubs"), QStringLiteral("pubs_log"),
                          QStringLiteral("007")};
    EXPECT_EQ(shrinkBatch(request),
              QStringLiteral("USE [pubs]  BACKUP LOG [pubs] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                             "([pubs_log], 007)"));
    request.stopGrowth = true;
    EXPECT_EQ(shrinkBatch(request),
              QStringLiteral("USE [pubs]  BACKUP LOG [pubs] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                             "([pubs_log], 007)EXEC sp_dboption N'pubs', 'trunc. log on chkpt.', "
                             "'TRUE' "));
}

TEST(Batches, NamesHoldingPlaceholdersStayAsTheyAre)
{
    const ShrinkRequest request{QStringLiteral("%2 db"), QStringLiteral("%1"), QStringLiteral("1"),
                                true};
    EXPECT_EQ(
        shrinkBatch(request),
        QStringLiteral("USE [%2 db]  BACKUP LOG [%2 db] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                       "([%1], 1)EXEC sp_dboption N'%2 db', 'trunc. log on chkpt.', 'TRUE' "));
}

TEST(Batches, StateQueryPerKind)
{
    EXPECT_EQ(databaseStateQuery(QStringLiteral("o'brien"), ServerKind::Sql2008),
              QStringLiteral("SELECT recovery_model_desc FROM sys.databases WHERE name = "
                             "N'o''brien' SELECT mirroring_guid FROM sys.database_mirroring WHERE "
                             "database_id = DB_ID(N'o''brien') SELECT last_log_backup_lsn FROM "
                             "sys.database_recovery_status WHERE database_id = "
                             "DB_ID(N'o''brien')"));
    EXPECT_EQ(databaseStateQuery(QStringLiteral("pubs"), ServerKind::Sql2012On),
              QStringLiteral("SELECT recovery_model_desc, replica_id FROM sys.databases WHERE "
                             "name = N'pubs' SELECT mirroring_guid FROM sys.database_mirroring "
                             "WHERE database_id = DB_ID(N'pubs') SELECT last_log_backup_lsn FROM "
                             "sys.database_recovery_status WHERE database_id = DB_ID(N'pubs')"));
}

TEST(Batches, WhatAFailedBatchLeadsTo)
{
    EXPECT_EQ(recoveryModelQuery(QStringLiteral("o'brien")),
              QStringLiteral("SELECT recovery_model_desc FROM sys.databases WHERE name = "
                             "N'o''brien'"));
    EXPECT_EQ(setRecoveryStatement(QStringLiteral("a]b"), QStringLiteral("BULK_LOGGED")),
              QStringLiteral("ALTER DATABASE [a]]b] SET RECOVERY BULK_LOGGED"));
}

TEST(BackupBatch, CarriesTheNamesAndThePathExactly)
{
    const ShrinkRequest request{QStringLiteral("o'brien]x"), QStringLiteral("l]og"),
                                QStringLiteral("20")};
    EXPECT_EQ(backupShrinkBatch(request, QStringLiteral("D:\\B\\o'brien]x_log.trn")),
              QStringLiteral("USE [o'brien]]x]  CHECKPOINT BACKUP LOG [o'brien]]x] TO DISK = "
                             "N'D:\\B\\o''brien]x_log.trn' DBCC SHRINKFILE ([l]]og], 20) SELECT "
                             "log_reuse_wait_desc FROM sys.databases WHERE name = N'o''brien]x'"));
}

TEST(BackupDirectory, IsReadAsEachGenerationKeepsIt)
{
    EXPECT_EQ(backupDirectoryQuery(QStringLiteral("15.00.4236")),
              QStringLiteral("SELECT SERVERPROPERTY('InstanceDefaultBackupPath')"));
    EXPECT_EQ(backupDirectoryQuery(QStringLiteral("13.00.5026")),
              QStringLiteral("EXEC master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                             "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', "
                             "N'BackupDirectory'"));
}

TEST(Services, ShrinkBatchesCarryTheNamesExactly)
{
    const ShrinkRequest request{QStringLiteral("a]b'c"), QStringLiteral(" l]og"),
                                QStringLiteral("5")};
    EXPECT_EQ(serviceShrinkBatch(request, ServerKind::AzureSqlDatabase),
              QStringLiteral("CHECKPOINT DBCC SHRINKFILE ([ l]]og], 5) SELECT log_reuse_wait_desc "
                             "FROM sys.databases WHERE name = N'a]b''c'"));
    EXPECT_EQ(serviceShrinkBatch(request, ServerKind::ManagedInstance),
              QStringLiteral("USE [a]]b'c]  CHECKPOINT DBCC SHRINKFILE ([ l]]og], 5) SELECT "
                             "log_reuse_wait_desc FROM sys.databases WHERE name = N'a]b''c'"));
}

} // namespace

namespace {

using rows::PrintTo;

struct UsageCase {
    const char* name;
    QString version;
    std::optional<int> edition;
    QString batch;
};

class UsageBatches : public testing::TestWithParam<UsageCase> {};

// DBCC LOGINFO up to 2016, the view from 2017 and on the services; the reason from 2005 on;
// no USE on Azure SQL Database, whose batch goes over the database's own connection.
TEST_P(UsageBatches, ReadTheVlfsAsEachServerKeepsThem)
{
    const UsageCase& c = GetParam();
    EXPECT_EQ(logUsageQuery(QStringLiteral("o'b]x"), c.version, serverKind(c.version, c.edition)),
              c.batch);
}

const QString kReason =
    QStringLiteral(" SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'o''b]x'");
const QString kView = QStringLiteral(
    "SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM sys.dm_db_log_info(DB_ID())");

INSTANTIATE_TEST_SUITE_P(
    Workflow, UsageBatches,
    testing::Values(UsageCase{"sql2000", QStringLiteral("08.00.2039"), std::nullopt,
                              QStringLiteral("USE [o'b]]x]  DBCC LOGINFO")},
                    UsageCase{"sql2005", QStringLiteral("09.00.5000"), std::nullopt,
                              QStringLiteral("USE [o'b]]x]  DBCC LOGINFO") + kReason},
                    UsageCase{"sql2014", QStringLiteral("12.00.2000"), 3,
                              QStringLiteral("USE [o'b]]x]  DBCC LOGINFO") + kReason},
                    UsageCase{"sql2016", QStringLiteral("13.00.5026"), std::nullopt,
                              QStringLiteral("USE [o'b]]x]  DBCC LOGINFO") + kReason},
                    UsageCase{"sql2017", QStringLiteral("14.00.3456"), std::nullopt,
                              QStringLiteral("USE [o'b]]x]  ") + kView + kReason},
                    UsageCase{"managed_instance", QStringLiteral("12.00.2000.8"), 8,
                              QStringLiteral("USE [o'b]]x]  ") + kView + kReason},
                    UsageCase{"azure_sql_database", QStringLiteral("12.00.2000.8"), 5,
                              kView + kReason}),
    rows::name);

} // namespace
