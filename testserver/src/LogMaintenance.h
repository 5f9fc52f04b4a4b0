#pragma once
// Log maintenance: BACKUP LOG, CHECKPOINT, DBCC SHRINKFILE and SQLPERF(LOGSPACE), and
// ALTER DATABASE … SET RECOVERY, with what each does to a database's log. Called by the core
// that runs a batch; sp_dboption uses the truncation too.

#include "Parser.h"
#include "StatementContext.h"

namespace testserver {

Flow runBackupLog(StatementContext& ctx, const BackupLogStmt& s);
Flow runDbcc(StatementContext& ctx, const DbccStmt& s);
Flow runAlterRecovery(StatementContext& ctx, const AlterRecoveryStmt& s);
Flow runCheckpoint(StatementContext& ctx, const CheckpointStmt& s);

// What a truncation does: the log is freed unless something it cannot clear holds it.
void truncateLog(Database& db);

} // namespace testserver
