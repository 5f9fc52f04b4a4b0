// Every reading of what a batch returned, each handing back values: the database names, the log
// files, the numbers read after connecting, a database's state, what a shrink reported, what
// holds the log, the model, the backup directory. A result that lacks what is read raises
// ResultError, worded as the database layer words such findings.
#pragma once

#include "db/Result.h"
#include "workflow/Server.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

namespace workflow {

using db::BatchResult;
using db::RowSet;
using db::ServerMessage;

// A batch returned less than is read from it: a column, or a row set. Worded as the database
// layer words it for the window's query, which is named Query.
class ResultError : public std::runtime_error {
public:
    static ResultError missingColumn(const QString& column);
    static ResultError noRowSet();

private:
    explicit ResultError(const QString& text);
};

// The first row set that has the column, matched regardless of case; null when none has.
const RowSet* rowSetWith(const BatchResult& result, const QString& column);

// The value of a column of a row set's row, the column matched regardless of case; raises
// ResultError when the row set has no such column.
QString field(const RowSet& rowSet, int row, const QString& column);

// What a read for the window found, and what failed: the batch's own failure, or a result that
// lacks what is read. Values read before a failure are kept.
template <typename Values> struct Read {
    Values values;
    std::optional<QString> failure; // as the operator reads it
};

// ---- Lists ------------------------------------------------------------------------------------

// The names of the list's first row set, each as the server returned it (nameFromServer).
Read<QStringList> readDatabaseNames(const BatchResult& result);

// A log file as the lists keep it.
struct LogFile {
    QString name;    // the logical name, ready to be sent back
    QString path;    // as the server wrote it
    QString size;    // as the server writes sizes: "N KB"
    int fileId = -1; // what its VLFs are matched by; -1 when the list did not say
    QString growth;  // sp_helpfile's autogrowth ("65536 KB", "10%"); empty where not read
};
// sp_helpfile's files whose usage is exactly "log only" (a usage that differs in case or by a
// blank is no log file).
Read<std::vector<LogFile>> readLogFiles(const BatchResult& result);
// sys.database_files's rows (name, physical_name, size in 8-KB pages).
Read<std::vector<LogFile>> readServiceLogFiles(const BatchResult& result);

// A file size in 8-KB pages as the server writes sizes: "N KB".
QString sizeText(qint64 pages);
// The kilobytes of such a text; nothing when it is not one.
std::optional<qint64> sizeKilobytes(const QString& sizeText);

// A log file's detail entry, as its list keeps it: its path and its size text, each without
// outer blanks and controls, joined by "|".
QString detailEntry(const QString& path, const QString& size);
struct DetailParts {
    QString location;
    QString size;
};
// Splits an entry at its first "|". The size part is cut to at most 200 bytes of UTF-8, never
// in the middle of a character; an entry without "|" is all size.
DetailParts splitDetailEntry(const QString& entry);

// ---- Right after connecting, and while a long batch runs
// ------------------------------------------

// The whole number the first value of the first row holds; nothing when the batch failed or
// holds none (the engine edition, the session id).
std::optional<int> readNumber(const BatchResult& result);
// The percentage the progress read found; nothing when the request is not seen.
std::optional<double> readPercent(const BatchResult& result);

// ---- A log's usage
// ---------------------------------------------------------------------------------

// What a log file's VLFs say, summed up: nothing per VLF is kept.
struct FileUsage {
    qint64 vlfs = 0;
    qint64 activeVlfs = 0;
    qint64 activeBytes = 0;    // the active VLFs' sizes together
    qint64 activeEndBytes = 0; // where the last active VLF ends in the file; 0 without one
};
// The usage batch's findings for every log file of the database, and what holds the log.
struct LogUsage {
    std::map<int, FileUsage> files; // by file id
    QString reason;                 // log_reuse_wait_desc; empty where the server has none
    bool refused = false;           // the login may not read the VLFs
};

// Folds the usage batch's rows as they come (Query::run's row sink): DBCC LOGINFO's of every
// generation (FileId, FileSize, StartOffset, Status; bytes; Status 2 is active) and
// sys.dm_db_log_info's (file_id, vlf_begin_offset, vlf_size_mb, vlf_active), matched by name,
// and the row that says what holds the log.
class LogUsageFold {
public:
    void take(const RowSet& rowSet, const QStringList& row);
    // The usage, once the batch has ended with result (whose row sets hold no rows): a
    // permission refused is marked as such; any failure or lacking column is the read's failure.
    [[nodiscard]] Read<LogUsage> finish(const BatchResult& result);

private:
    enum class Shape { Unknown, LogInfo, LogInfoView, Reason };
    void learn(const RowSet& rowSet);

    LogUsage m_usage;
    const RowSet* m_rowSet = nullptr;
    const QString* m_columns = nullptr;
    Shape m_shape = Shape::Unknown;
    int m_fileId = -1, m_offset = -1, m_size = -1, m_active = -1;
    std::optional<QString> m_lacking; // the first column a row set lacked
};

// The share of the file's size that its active VLFs take, in whole percent rounded up (any
// active VLF shows at least 1 %), at most 100.
int activePercent(const FileUsage& usage, qint64 fileKilobytes);

// ---- OK
// --------------------------------------------------------------------------------------------

// A recovery model as the server spells it, whatever blanks or case it came with.
QString normalisedModel(const QString& text);

// What the state batch said about the database.
struct DatabaseState {
    QString recoveryModel;  // recovery_model_desc, as the server wrote it
    bool partnered = false; // in an availability group or a mirroring session
    bool chain = false;     // the log backup chain is whole: a log backup can be taken now
};
// Reads the state batch's results; nothing when the server has no such database. Raises
// ResultError.
std::optional<DatabaseState> readDatabaseState(const BatchResult& result, ServerKind kind);

// The model the read found, upper case; nothing when the database is gone. Raises ResultError.
std::optional<QString> readRecoveryModel(const BatchResult& result);

// What holds the log, from the read that ends a batch that shrinks; empty when the batch yields
// no such row.
QString readLogReuseWait(const BatchResult& result);

// What the shrink's row set said (DbId, FileId, CurrentSize, MinimumSize, UsedPages,
// EstimatedPages, sizes in 8-KB pages): the file's size, and what the server printed up to it
// (its USE's message left out).
struct ShrinkRead {
    std::optional<qint64> pages;
    QStringList notes;
};
// Raises ResultError when the batch ran to its end without yielding the shrink's row set. A
// batch that failed may have failed before the shrink: then there is nothing to read.
ShrinkRead readShrink(const BatchResult& result);

// The server's default backup directory; nothing when the read failed, found no row, or the
// directory is NULL or empty.
std::optional<QString> readBackupDirectory(const BatchResult& result);

} // namespace workflow
