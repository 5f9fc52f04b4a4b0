// Every text the tool sends to the server, composed by pure functions: the lists, the reads of
// state, the batches that shrink (the shrink statement composed once), and the statements that
// set a model back. Names go in through Quoting.h only. A reviewer reads here, in one sitting,
// all that can reach a server.
#pragma once

#include "workflow/Server.h"

#include <vector>

#include <QString>

namespace workflow {

// What a shrink asks of the server.
struct ShrinkRequest {
    QString database;
    QString logicalName;     // of the log file
    QString targetMegabytes; // digits only, as typed
    bool stopGrowth = false; // truncate the log at every checkpoint from now on
};

// ---- Right after connecting ----------------------------------------------------------------

// SERVERPROPERTY('EngineEdition'), which tells the servers of version 12 apart.
QString engineEditionQuery();
// The connection's session id, by which a long batch's progress is read.
QString sessionIdQuery();
// How far the request of that session is, read over a second connection while it runs.
QString progressQuery(int sessionId);

// ---- Lists ------------------------------------------------------------------------------------

// Every database of the server.
QString databaseListQuery();
// Azure SQL Database: every database of the logical server, listed in master.
QString serviceDatabaseListQuery();
// The files of a database (sp_helpfile after its USE).
QString logFileQuery(const QString& database);
// Azure SQL Database, on a connection to the database: its log files' file_id, name,
// physical_name and size in 8-KB pages.
QString databaseFilesQuery();

// A log's usage: its VLFs (file, offset, size, whether active) and, from 2005 on, what holds it.
// After the USE, except on Azure SQL Database, where the batch goes over the database's own
// connection.
QString logUsageQuery(const QString& database, const QString& serverVersion, ServerKind kind);

// ---- Reads before and after a shrink ----------------------------------------------------------

// The read-only batch that reads the database's recovery model (and, where availability groups
// exist, its replica) in a first row set, its mirroring session in a second one and whether its
// log backup chain is whole (last_log_backup_lsn) in a third.
QString databaseStateQuery(const QString& database, ServerKind kind);
// What holds the log: the read that ends each batch that shrinks from 2008 on.
QString logReuseWaitQuery(const QString& database);
// After a failed batch that may have switched the model: the read of the model, and the
// statement that sets it again.
QString recoveryModelQuery(const QString& database);
QString setRecoveryStatement(const QString& database, const QString& model);
// The server's default backup directory: SERVERPROPERTY('InstanceDefaultBackupPath') from 2019,
// the instance's registry value before.
QString backupDirectoryQuery(const QString& serverVersion);

// ---- Batches that shrink ------------------------------------------------------------------------

// DBCC SHRINKFILE ([log], N): the one shrink statement every batch below carries.
QString shrinkStatement(const ShrinkRequest& request);

// The log file grown to each size in turn (MB), then its autogrowth set: MODIFY FILE changes one
// property a statement, so the growth comes last, on its own.
QString resizeBatch(const QString& database, const QString& logicalName,
                    const std::vector<qint64>& stepsMb, qint64 growthMb);

// Servers before 2008 (2000, 2005), which truncate a log with BACKUP LOG ... WITH TRUNCATE_ONLY;
// with the box ticked, sp_dboption's 'trunc. log on chkpt.' follows.
QString shrinkBatch(const ShrinkRequest& request);
// From 2008 on, each batch after its USE, ending in the read of what holds the log:
// the shrink alone, for a database whose model must not be touched;
QString shrinkAsIsBatch(const ShrinkRequest& request);
// a CHECKPOINT and the shrink, for a database in SIMPLE (and on a Managed Instance);
QString checkpointShrinkBatch(const ShrinkRequest& request);
// the switch to SIMPLE, a CHECKPOINT and the shrink, then, when modelAfter is given, the switch
// back to it;
QString switchShrinkBatch(const ShrinkRequest& request, const QString& modelAfter);
// a CHECKPOINT, the log's backup to the file and the shrink: the chain stays whole.
QString backupShrinkBatch(const ShrinkRequest& request, const QString& path);
// The Azure SQL services: the checkpoint, the shrink and the read of what holds the log (a
// Managed Instance's after its USE; an Azure SQL Database's on the database's own connection).
QString serviceShrinkBatch(const ShrinkRequest& request, ServerKind kind);

} // namespace workflow
