// The exact texts sent to the server: lists, reads of state, and every batch that shrinks.
#include "workflow/Batches.h"

#include <gtest/gtest.h>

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
