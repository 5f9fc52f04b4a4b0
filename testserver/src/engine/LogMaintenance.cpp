#include "engine/LogMaintenance.h"

#include "base/Text.h"
#include "engine/BackupDevices.h"
#include "model/Messages.h"

#include <algorithm>
#include <climits>

namespace testserver {

namespace {

constexpr std::int64_t kPageKb = 8;
// The largest log file a server keeps (5150).
constexpr std::int64_t kMaxLogFileKb = std::int64_t{2} << 30;

std::int64_t pagesUp(std::int64_t kb)
{
    return (kb + kPageKb - 1) / kPageKb;
}

// What keeps a truncation from freeing the log: the catalogue's lasting reason, or a current
// one that a truncation cannot clear. Empty: nothing.
std::string holdingReason(const Database& db)
{
    if (!db.holdsLog.empty())
        return db.holdsLog;
    const std::string& w = db.logReuseWait;
    if (w == "NOTHING" || w == "CHECKPOINT" || w == "LOG_BACKUP")
        return {};
    return w;
}

class LogMaintenance {
public:
    explicit LogMaintenance(StatementContext& ctx) : m_ctx(ctx) {}

    Flow execute(const BackupLogStmt& s)
    {
        auto terminate = [&] {
            m_ctx.raise(3013, {"BACKUP LOG"});
            m_ctx.failedStatement(kCmdBackup);
            return Flow::Continue;
        };
        // The services take the log backups themselves; neither lets a client take one.
        if (m_ctx.catalogue.isAzureSqlDatabase() || m_ctx.catalogue.isManagedInstance()) {
            m_ctx.raise(40510, {"BACKUP LOG"});
            m_ctx.failedStatement(kCmdBackup);
            return Flow::Continue;
        }
        if (m_ctx.session.tranCount > 0) {
            m_ctx.raise(3021);
            return terminate();
        }
        Database* db = m_ctx.catalogue.findDatabase(s.database);
        if (!db) {
            m_ctx.raise(911, {s.database});
            return terminate();
        }
        if (!m_ctx.hasOwnerRights(*db)) {
            m_ctx.raise(262, {"BACKUP LOG", db->name});
            return terminate();
        }
        if (s.truncateOnly) {
            truncateLog(*db);
            // The log chain is broken: the next log backup needs a database backup first.
            if (db->recovery != "SIMPLE")
                db->databaseBackup = false;
            m_ctx.done({DoneKind::Done, false, 0, false, kCmdBackup});
            return Flow::Continue;
        }
        if (db->recovery == "SIMPLE") {
            m_ctx.raise(4208, {"BACKUP LOG"});
            return terminate();
        }
        if (!db->databaseBackup) {
            m_ctx.raise(4214);
            return terminate();
        }
        const std::optional<std::vector<OpenedDevice>> devices = openBackupDevices(m_ctx, s.disks);
        if (!devices)
            return terminate();
        const std::string fileNumber =
            std::to_string(nextBackupNumber(m_ctx.catalogue, *devices, s.init));
        // A log backup reports its progress while it writes; a cancel meanwhile leaves the log
        // as it was, since only a finished backup lets the log be truncated.
        if (!m_ctx.takeTime(m_ctx.catalogue.faults.backupSeconds, true))
            return Flow::EndBatch;
        std::int64_t pages = 0;
        for (const DbFile& f : db->files) {
            if (!f.isLog)
                continue;
            pages += pagesUp(f.usedKb);
            m_ctx.raise(4035, {std::to_string(pagesUp(f.usedKb)), db->name, f.name, fileNumber});
        }
        writeBackup(m_ctx, *devices, db->name, pages, s.init);
        ++db->logBackups;
        truncateLog(*db);
        m_ctx.raise(3014, {"BACKUP LOG", std::to_string(pages)});
        m_ctx.done({DoneKind::Done, false, 0, false, kCmdBackup});
        return Flow::Continue;
    }

    // ---- DBCC -----------------------------------------------------------------------------
    Flow execute(const DbccStmt& s)
    {
        if (s.command == "SHRINKFILE")
            return shrinkFile(s);
        if (s.command == "SQLPERF")
            return sqlPerf(s);
        if (s.command == "LOGINFO")
            return logInfo(s);
        m_ctx.raise(2526);
        m_ctx.failedStatement(kCmdDbcc);
        return Flow::Continue;
    }

    void dbccCompleted(const DbccStmt& s)
    {
        if (!s.noInfoMessages)
            m_ctx.raise(2528);
        m_ctx.done({DoneKind::Done, false, 0, false, kCmdDbcc});
    }

    Flow badDbccParameter(int index)
    {
        m_ctx.raise(2560, {std::to_string(index)});
        m_ctx.failedStatement(kCmdDbcc);
        return Flow::Continue;
    }

    Flow shrinkFile(const DbccStmt& s)
    {
        if (s.args.empty() || s.args.size() > 3)
            return badDbccParameter(s.args.empty() ? 1 : 4);
        Database& db = m_ctx.currentDatabase();
        if (!m_ctx.hasOwnerRights(db)) {
            if (m_ctx.generation.is2000())
                m_ctx.raise(2571, {m_ctx.session.user, "SHRINKFILE"});
            else
                m_ctx.raise(7983, {m_ctx.session.user, "SHRINKFILE", db.name});
            m_ctx.failedStatement(kCmdDbcc);
            return Flow::Continue;
        }
        const Token& fileArg = s.args[0];
        DbFile* file = nullptr;
        if (fileArg.kind == TokenKind::Integer) {
            for (DbFile& f : db.files)
                if (std::to_string(f.fileId) == fileArg.text)
                    file = &f;
        } else {
            for (DbFile& f : db.files)
                if (sqlEquals(f.name, fileArg.text))
                    file = &f;
        }
        if (!file) {
            m_ctx.raise(8985, {fileArg.text, db.name});
            m_ctx.failedStatement(kCmdDbcc);
            return Flow::Continue;
        }
        std::int64_t targetMb = 0;
        if (s.args.size() >= 2) {
            const Token& t = s.args[1];
            if (t.kind == TokenKind::Integer) {
                if (t.text.size() > 10 || std::stoll(t.text) > INT_MAX) {
                    m_ctx.raise(8115, {"int"});
                    m_ctx.failedStatement(kCmdDbcc);
                    return Flow::Continue;
                }
                targetMb = std::stoll(t.text);
            } else if (t.isWord("EMPTYFILE") || t.isWord("NOTRUNCATE") ||
                       t.isWord("TRUNCATEONLY")) {
                targetMb = 0;
            } else {
                return badDbccParameter(2);
            }
        }
        // A shrink moving pages reports its progress; a cancel meanwhile leaves the file as it
        // was.
        if (!m_ctx.takeTime(m_ctx.catalogue.faults.shrinkSeconds, true))
            return Flow::EndBatch;
        const std::int64_t targetKb = targetMb * 1024;
        const std::int64_t floorKb =
            pagesUp(std::max({targetKb, file->minKb, file->usedKb})) * kPageKb;
        // A log ends at a VLF boundary: the target is rounded up to the next one, and no shrink
        // cuts into an active VLF or leaves fewer than two.
        const std::int64_t newKb = file->isLog ? shrunkLogSizeKb(file->vlfs, file->sizeKb, floorKb)
                                               : std::min(file->sizeKb, floorKb);
        if (newKb != file->sizeKb) {
            file->sizeKb = newKb;
            file->sizeText.reset();
            cutVlfs(file->vlfs, newKb);
        }
        if (file->isLog && file->sizeKb > targetKb && !s.noInfoMessages) {
            m_ctx.raise(9008, {std::to_string(file->fileId), file->name});
        }
        RowSet rs;
        rs.columns = {intColumn("DbId", ColumnType::SmallInt),
                      intColumn("FileId", ColumnType::SmallInt),
                      intColumn("CurrentSize"),
                      intColumn("MinimumSize"),
                      intColumn("UsedPages"),
                      intColumn("EstimatedPages")};
        const std::int64_t estimated = pagesUp(std::max(file->minKb, file->usedKb));
        rs.rows.push_back({std::int64_t{db.id}, std::int64_t{file->fileId}, pagesUp(file->sizeKb),
                           pagesUp(file->minKb), pagesUp(file->usedKb),
                           std::min(estimated, pagesUp(file->sizeKb))});
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::Done, true, 1, false, kCmdDbcc});
        dbccCompleted(s);
        return Flow::Continue;
    }

    Flow sqlPerf(const DbccStmt& s)
    {
        if (s.args.size() != 1 || !s.args[0].isWord("LOGSPACE"))
            return badDbccParameter(1);
        RowSet rs;
        rs.columns = {nvarchar("Database Name", 128),
                      {"Log Size (MB)", ColumnType::Real, 0, false},
                      {"Log Space Used (%)", ColumnType::Real, 0, false},
                      intColumn("Status")};
        for (const Database& d : m_ctx.catalogue.databases) {
            std::int64_t size = 0, used = 0;
            for (const DbFile& f : d.files)
                if (f.isLog) {
                    size += f.sizeKb;
                    used += f.usedKb;
                }
            rs.rows.push_back({d.name, static_cast<double>(size) / 1024.0,
                               size ? 100.0 * static_cast<double>(std::min(used, size)) /
                                          static_cast<double>(size)
                                    : 0.0,
                               std::int64_t{0}});
        }
        const auto count = static_cast<std::int64_t>(rs.rows.size());
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::Done, true, count, false, kCmdDbcc});
        dbccCompleted(s);
        return Flow::Continue;
    }

    // One row per VLF of the current database's log files (or of the database named), in file
    // order; sizes and offsets in bytes. A sysadmin's only.
    Flow logInfo(const DbccStmt& s)
    {
        if (s.args.size() > 1)
            return badDbccParameter(2);
        if (!m_ctx.isSysadmin()) {
            m_ctx.raise(2571, {m_ctx.session.user, "LOGINFO"});
            m_ctx.failedStatement(kCmdDbcc);
            return Flow::Continue;
        }
        const Database* db = &m_ctx.currentDatabase();
        if (!s.args.empty()) {
            const Token& arg = s.args[0];
            db = nullptr;
            for (const Database& d : m_ctx.catalogue.databases)
                if (arg.kind == TokenKind::Integer ? std::to_string(d.id) == arg.text
                                                   : sqlEquals(d.name, arg.text))
                    db = &d;
            if (!db) {
                if (m_ctx.generation.hasSysCatalogViews())
                    m_ctx.raise(2520, {arg.text});
                else
                    m_ctx.raise(911, {arg.text});
                m_ctx.failedStatement(kCmdDbcc);
                return Flow::Continue;
            }
        }
        const bool recoveryUnit = m_ctx.generation.hasRecoveryUnitId();
        RowSet rs;
        if (recoveryUnit)
            rs.columns.push_back(intColumn("RecoveryUnitId"));
        for (Column c : {intColumn("FileId"), intColumn("FileSize", ColumnType::BigInt),
                         intColumn("StartOffset", ColumnType::BigInt),
                         intColumn("FSeqNo", ColumnType::BigInt), intColumn("Status"),
                         intColumn("Parity"), Column{"CreateLSN", ColumnType::Numeric, 25, false}})
            rs.columns.push_back(std::move(c));
        for (const DbFile* f : logFilesInOrder(*db)) {
            std::int64_t offsetKb = kLogHeaderKb;
            for (const Vlf& v : f->vlfs) {
                std::vector<Value> row;
                row.reserve(rs.columns.size());
                if (recoveryUnit)
                    row.emplace_back(std::int64_t{0});
                row.emplace_back(std::int64_t{f->fileId});
                row.emplace_back(v.sizeKb * 1024);
                row.emplace_back(offsetKb * 1024);
                row.emplace_back(v.seqNo);
                row.emplace_back(std::int64_t{v.active ? 2 : 0});
                row.emplace_back(std::int64_t{v.parity});
                row.emplace_back(std::int64_t{0}); // every VLF came with its file
                rs.rows.push_back(std::move(row));
                offsetKb += v.sizeKb;
            }
        }
        const auto count = static_cast<std::int64_t>(rs.rows.size());
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::Done, true, count, false, kCmdDbcc});
        dbccCompleted(s);
        return Flow::Continue;
    }

    Flow execute(const AlterRecoveryStmt& s)
    {
        // FULL is the only recovery model of both services.
        if (m_ctx.catalogue.isAzureSqlDatabase() || m_ctx.catalogue.isManagedInstance()) {
            if (m_ctx.catalogue.isAzureSqlDatabase())
                m_ctx.raise(40517, {"RECOVERY"});
            else
                m_ctx.raise(5008);
            m_ctx.failedStatement();
            return Flow::Continue;
        }
        if (m_ctx.session.tranCount > 0) {
            m_ctx.raise(226);
            m_ctx.failedStatement();
            return Flow::Continue;
        }
        Database* db = m_ctx.catalogue.findDatabase(s.database);
        auto failed = [&] {
            m_ctx.raise(5069);
            m_ctx.failedStatement();
            return Flow::Continue;
        };
        if (!db) {
            if (m_ctx.generation.hidesMissingDatabases())
                m_ctx.raise(5011, {s.database});
            else
                m_ctx.raise(911, {s.database});
            return failed();
        }
        // 2000 neither checks who asks nor knows mirroring or availability groups.
        if (m_ctx.generation.hidesMissingDatabases()) {
            if (!m_ctx.hasOwnerRights(*db)) {
                m_ctx.raise(5011, {db->name});
                return failed();
            }
            if (db->mirrored || !db->availabilityGroup.empty()) {
                m_ctx.raise(1468, {db->name});
                return failed();
            }
        }
        if (sqlEquals(db->name, "tempdb") && s.model != "SIMPLE") {
            m_ctx.raise(5058, {"RECOVERY", "tempdb"});
            return failed();
        }
        setRecovery(*db, s.model);
        m_ctx.done({});
        return Flow::Continue;
    }

    // ALTER DATABASE … MODIFY FILE: a larger SIZE grows the file, and a log by whole VLFs as the
    // generation cuts a growth; FILEGROWTH sets the step of its autogrowth. Each refusal ends
    // the statement and the batch goes on, as on a real server (a transcript of 5041 shows the
    // next statement of its batch running); permission and a missing database are answered as
    // for SET RECOVERY.
    Flow execute(const ModifyFileStmt& s)
    {
        auto refused = [&] {
            m_ctx.failedStatement();
            return Flow::Continue;
        };
        auto failed = [&] {
            m_ctx.raise(5069);
            return refused();
        };
        // Azure SQL Database manages its files itself; Managed Instance lets its administrators
        // size them.
        if (m_ctx.catalogue.isAzureSqlDatabase()) {
            m_ctx.raise(5008);
            // The state the service gave a MODIFY FILE in a transcript.
            std::get<Message>(m_ctx.result.items.back()).state = 2;
            return refused();
        }
        if (m_ctx.session.tranCount > 0) {
            m_ctx.raise(226);
            return refused();
        }
        Database* db = m_ctx.catalogue.findDatabase(s.database);
        if (!db) {
            if (m_ctx.generation.hidesMissingDatabases())
                m_ctx.raise(5011, {s.database});
            else
                m_ctx.raise(911, {s.database});
            return failed();
        }
        if (m_ctx.generation.hidesMissingDatabases() && !m_ctx.hasOwnerRights(*db)) {
            m_ctx.raise(5011, {db->name});
            return failed();
        }
        DbFile* file = nullptr;
        for (DbFile& f : db->files)
            if (sqlEquals(f.name, s.file))
                file = &f;
        if (!file) {
            m_ctx.raise(5041, {s.file});
            return refused();
        }
        if (!s.sizeKb && !s.growth) {
            m_ctx.raise(5038, {file->name});
            return refused();
        }
        if (s.sizeKb) {
            const std::int64_t newKb = pagesUp(*s.sizeKb) * kPageKb;
            if (newKb <= file->sizeKb) {
                m_ctx.raise(5039);
                return refused();
            }
            if (const std::optional<std::int64_t> max = file->maxSizeKb(); max && newKb > *max) {
                m_ctx.raise(5040);
                return refused();
            }
            if (file->isLog && newKb > kMaxLogFileKb) {
                m_ctx.raise(5150);
                return refused();
            }
            // The new space is zeroed before the file is larger (logs are never initialized
            // instantly above 64 MB); a cancel meanwhile leaves the file as it was.
            const Faults& faults = m_ctx.catalogue.faults;
            if (!m_ctx.takeTime(faults.growthDelaySeconds, false))
                return Flow::EndBatch;
            if (faults.growthDiskFullAfter >= 0 &&
                m_ctx.catalogue.fileGrowths >= faults.growthDiskFullAfter) {
                m_ctx.raise(5149, {*osErrorText(112), file->fileName});
                return failed();
            }
            growFile(*file, newKb, m_ctx.generation);
            ++m_ctx.catalogue.fileGrowths;
        }
        if (s.growth) {
            file->growth = s.growth->percent
                               ? std::to_string(s.growth->value) + "%"
                               : std::to_string(pagesUp(s.growth->value) * kPageKb) + " KB";
        }
        m_ctx.done({});
        return Flow::Continue;
    }

    // In SIMPLE a checkpoint truncates the log; in FULL and BULK_LOGGED only a log backup
    // frees it, so the reason becomes LOG_BACKUP once the checkpoint is done.
    Flow execute(const CheckpointStmt&)
    {
        Database& db = m_ctx.currentDatabase();
        if (!m_ctx.hasOwnerRights(db)) {
            m_ctx.raise(262, {"CHECKPOINT", db.name});
            m_ctx.failedStatement();
            return Flow::Continue;
        }
        // A busy server's checkpoint takes its time; a cancel meanwhile leaves it undone and
        // ends the batch, while what ran before it stays done. A checkpoint reports no
        // progress. With checkpoint_drops the link fails where the checkpoint would wait.
        const Faults& faults = m_ctx.catalogue.faults;
        if (faults.checkpointDrops && faults.checkpointDelaySeconds > 0 && m_ctx.wait) {
            m_ctx.result.dropped = true;
            return Flow::EndBatch;
        }
        if (!m_ctx.takeTime(faults.checkpointDelaySeconds, false))
            return Flow::EndBatch;
        if (db.recovery == "SIMPLE") {
            truncateLog(db);
        } else if (const std::string reason = holdingReason(db); !reason.empty()) {
            db.logReuseWait = reason;
        } else if (db.logReuseWait == "CHECKPOINT") {
            db.logReuseWait = "LOG_BACKUP";
        }
        m_ctx.done({});
        return Flow::Continue;
    }

private:
    StatementContext& m_ctx;
};

} // namespace

void truncateLog(Database& db)
{
    if (const std::string reason = holdingReason(db); !reason.empty()) {
        db.logReuseWait = reason;
        return;
    }
    Vlf* end = nullptr;
    for (DbFile& f : db.files) {
        if (!f.isLog)
            continue;
        f.usedKb = 0;
        for (Vlf& v : f.vlfs)
            if (v.active && (!end || v.seqNo > end->seqNo))
                end = &v;
    }
    for (DbFile& f : db.files)
        for (Vlf& v : f.vlfs)
            v.active = &v == end;
    db.logReuseWait = "NOTHING";
}

std::vector<const DbFile*> logFilesInOrder(const Database& db)
{
    std::vector<const DbFile*> logs;
    for (const DbFile& f : db.files)
        if (f.isLog)
            logs.push_back(&f);
    std::stable_sort(logs.begin(), logs.end(),
                     [](const DbFile* a, const DbFile* b) { return a->fileId < b->fileId; });
    return logs;
}

void growFile(DbFile& file, std::int64_t newKb, const Generation& g)
{
    if (file.isLog) {
        const std::int64_t growthKb = newKb - file.sizeKb;
        appendGrowth(file.vlfs, growthKb, vlfCountForGrowth(file.sizeKb, growthKb, g));
    }
    file.sizeKb = newKb;
    file.sizeText.reset();
}

void setRecovery(Database& db, const std::string& model)
{
    // Leaving FULL or BULK_LOGGED for SIMPLE breaks the log chain.
    if (model == "SIMPLE" && db.recovery != "SIMPLE")
        db.databaseBackup = false;
    db.recovery = model;
}

Flow runBackupLog(StatementContext& ctx, const BackupLogStmt& s)
{
    return LogMaintenance(ctx).execute(s);
}

Flow runDbcc(StatementContext& ctx, const DbccStmt& s)
{
    return LogMaintenance(ctx).execute(s);
}

Flow runAlterRecovery(StatementContext& ctx, const AlterRecoveryStmt& s)
{
    return LogMaintenance(ctx).execute(s);
}

Flow runModifyFile(StatementContext& ctx, const ModifyFileStmt& s)
{
    return LogMaintenance(ctx).execute(s);
}

Flow runCheckpoint(StatementContext& ctx, const CheckpointStmt& s)
{
    return LogMaintenance(ctx).execute(s);
}

} // namespace testserver
