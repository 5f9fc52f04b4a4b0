#pragma once
// Log maintenance: BACKUP LOG, CHECKPOINT, DBCC SHRINKFILE, SQLPERF(LOGSPACE) and LOGINFO,
// ALTER DATABASE … SET RECOVERY and … MODIFY FILE, with what each does to a database's log. Called
// by the core that runs a batch; sp_dboption uses the truncation too.

#include "engine/StatementContext.h"
#include "sql/Parser.h"

namespace testserver {

Flow runBackupLog(StatementContext& ctx, const BackupLogStmt& s);
Flow runDbcc(StatementContext& ctx, const DbccStmt& s);
Flow runAlterRecovery(StatementContext& ctx, const AlterRecoveryStmt& s);
Flow runModifyFile(StatementContext& ctx, const ModifyFileStmt& s);
Flow runCheckpoint(StatementContext& ctx, const CheckpointStmt& s);

// What a truncation does: the log is freed unless something it cannot clear holds it, and the
// reason shown becomes that or NOTHING. Of its VLFs only the one that holds the log's current
// end (the active one with the highest sequence number) stays active.
void truncateLog(Database& db);
// The database's log files by file id, as DBCC LOGINFO and sys.dm_db_log_info list their VLFs.
std::vector<const DbFile*> logFilesInOrder(const Database& db);
// Grows a file to `newKb` (larger than its size, whole pages); a log gains the VLFs that a
// growth of that many KB brings on generation `g`, after its last one.
void growFile(DbFile& file, std::int64_t newKb, const Generation& g);
// Changes the recovery model; a database that leaves FULL or BULK_LOGGED for SIMPLE loses its
// current database backup as far as BACKUP LOG is concerned.
void setRecovery(Database& db, const std::string& model);

} // namespace testserver
