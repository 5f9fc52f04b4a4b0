#include "workflow/Batches.h"

#include "workflow/Quoting.h"

#include <QStringList>

namespace workflow {

namespace {

// "USE [db]  ": two blanks, as every batch that works in a database begins.
QString use(const QString& database)
{
    return QStringLiteral("USE ") + delimitedIdentifier(database) + QStringLiteral("  ");
}

// The shrink, then the read of what holds the log.
QString shrinkAndReason(const ShrinkRequest& request)
{
    return shrinkStatement(request) + u' ' + logReuseWaitQuery(request.database);
}

} // namespace

QString engineEditionQuery()
{
    return QStringLiteral("SELECT SERVERPROPERTY('EngineEdition')");
}

QString sessionIdQuery()
{
    return QStringLiteral("SELECT @@SPID");
}

QString progressQuery(int sessionId)
{
    return QStringLiteral("SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = %1")
        .arg(sessionId);
}

QString databaseListQuery()
{
    return QStringLiteral("select name from sysdatabases ");
}

QString serviceDatabaseListQuery()
{
    return QStringLiteral("SELECT name FROM sys.databases");
}

QString logFileQuery(const QString& database)
{
    return QStringLiteral("USE %1  EXEC sp_helpfile ").arg(delimitedIdentifier(database));
}

QString databaseFilesQuery()
{
    return QStringLiteral(
        "SELECT file_id, name, physical_name, size FROM sys.database_files WHERE type_desc = "
        "N'LOG'");
}

QString logUsageQuery(const QString& database, const QString& serverVersion, ServerKind kind)
{
    const QString vlfs =
        hasLogInfoView(serverVersion, kind)
            ? QStringLiteral("SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
                             "sys.dm_db_log_info(DB_ID())")
            : QStringLiteral("DBCC LOGINFO");
    const QString reason =
        hasLogReuseWait(serverVersion) ? u' ' + logReuseWaitQuery(database) : QString();
    const QString in = kind == ServerKind::AzureSqlDatabase ? QString() : use(database);
    return in + vlfs + reason;
}

QString databaseStateQuery(const QString& database, ServerKind kind)
{
    const QString name = unicodeLiteral(database);
    const QString columns = hasAvailabilityGroups(kind)
                                ? QStringLiteral("recovery_model_desc, replica_id")
                                : QStringLiteral("recovery_model_desc");
    return QStringLiteral("SELECT %1 FROM sys.databases WHERE name = %2 SELECT mirroring_guid "
                          "FROM sys.database_mirroring WHERE database_id = DB_ID(%2) SELECT "
                          "last_log_backup_lsn FROM sys.database_recovery_status WHERE "
                          "database_id = DB_ID(%2)")
        .arg(columns, name);
}

QString logReuseWaitQuery(const QString& database)
{
    return QStringLiteral("SELECT log_reuse_wait_desc FROM sys.databases WHERE name = ") +
           unicodeLiteral(database);
}

QString recoveryModelQuery(const QString& database)
{
    return QStringLiteral("SELECT recovery_model_desc FROM sys.databases WHERE name = ") +
           unicodeLiteral(database);
}

QString setRecoveryStatement(const QString& database, const QString& model)
{
    return QStringLiteral("ALTER DATABASE %1 SET RECOVERY %2")
        .arg(delimitedIdentifier(database), model);
}

QString backupDirectoryQuery(const QString& serverVersion)
{
    if (hasBackupPathProperty(serverVersion)) {
        return QStringLiteral("SELECT SERVERPROPERTY('InstanceDefaultBackupPath')");
    }
    return QStringLiteral("EXEC master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                          "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'");
}

QString shrinkStatement(const ShrinkRequest& request)
{
    return QStringLiteral("DBCC SHRINKFILE (%1, %2)")
        .arg(delimitedIdentifier(request.logicalName), request.targetMegabytes);
}

QString resizeBatch(const QString& database, const QString& logicalName,
                    const std::vector<qint64>& stepsMb, qint64 growthMb)
{
    const QString modify = QStringLiteral("ALTER DATABASE %1 MODIFY FILE (NAME = %2, ")
                               .arg(delimitedIdentifier(database), unicodeLiteral(logicalName));
    QStringList statements;
    for (const qint64 size : stepsMb) {
        statements << modify + QStringLiteral("SIZE = %1 MB)").arg(size);
    }
    statements << modify + QStringLiteral("FILEGROWTH = %1 MB)").arg(growthMb);
    return use(database) + statements.join(u' ');
}

QString shrinkBatch(const ShrinkRequest& request)
{
    const QString database = delimitedIdentifier(request.database);
    QString batch = use(request.database) +
                    QStringLiteral("BACKUP LOG %1 WITH TRUNCATE_ONLY ").arg(database) +
                    shrinkStatement(request);
    if (request.stopGrowth) {
        batch += QStringLiteral("EXEC sp_dboption %1, 'trunc. log on chkpt.', 'TRUE' ")
                     .arg(unicodeLiteral(request.database));
    }
    return batch;
}

QString shrinkAsIsBatch(const ShrinkRequest& request)
{
    return use(request.database) + shrinkAndReason(request);
}

QString checkpointShrinkBatch(const ShrinkRequest& request)
{
    return use(request.database) + QStringLiteral("CHECKPOINT ") + shrinkAndReason(request);
}

QString switchShrinkBatch(const ShrinkRequest& request, const QString& modelAfter)
{
    QString batch = use(request.database) +
                    setRecoveryStatement(request.database, QStringLiteral("SIMPLE")) +
                    QStringLiteral(" CHECKPOINT ") + shrinkAndReason(request);
    if (!modelAfter.isEmpty()) {
        batch += u' ' + setRecoveryStatement(request.database, modelAfter);
    }
    return batch;
}

QString backupShrinkBatch(const ShrinkRequest& request, const QString& path)
{
    return use(request.database) +
           QStringLiteral("CHECKPOINT BACKUP LOG %1 TO DISK = %2 ")
               .arg(delimitedIdentifier(request.database), unicodeLiteral(path)) +
           shrinkAndReason(request);
}

QString serviceShrinkBatch(const ShrinkRequest& request, ServerKind kind)
{
    // Azure SQL Database refuses a USE of another database; its batch goes over the database's
    // own connection.
    if (kind == ServerKind::ManagedInstance) {
        return checkpointShrinkBatch(request);
    }
    return QStringLiteral("CHECKPOINT ") + shrinkAndReason(request);
}

} // namespace workflow
