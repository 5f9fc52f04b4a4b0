#include "workflow/Reads.h"

#include "workflow/Quoting.h"

#include <charconv>

namespace workflow {

namespace {

// The columns the reads below look for.
const QString kRecoveryModel = QStringLiteral("recovery_model_desc");
const QString kReplicaId = QStringLiteral("replica_id");
const QString kMirroringGuid = QStringLiteral("mirroring_guid");
const QString kLogReuseWait = QStringLiteral("log_reuse_wait_desc");
const QString kLastLogBackupLsn = QStringLiteral("last_log_backup_lsn");
const QString kCurrentSize = QStringLiteral("CurrentSize");
const QString kData = QStringLiteral("Data"); // xp_instance_regread's value column

constexpr int kChangedDatabaseContext = 5701; // the USE's message

// The first row set of a read for the window, or the failure that stands in its place: the
// batch's own, else a batch without a row set.
template <typename Values> const RowSet* firstRowSet(const BatchResult& result, Read<Values>& read)
{
    if (result.failed) {
        read.failure = result.error;
    } else if (result.rowSets.empty()) {
        read.failure = QString::fromUtf8(ResultError::noRowSet().what());
    }
    return result.rowSets.empty() ? nullptr : &result.rowSets.front();
}

// Reads each row of the row set with readRow; a column the row set lacks ends the reading with
// that failure, unless the batch's own failure came first.
template <typename Values, typename ReadRow>
void readRows(const RowSet* rowSet, Read<Values>& read, ReadRow readRow)
{
    if (!rowSet) {
        return;
    }
    try {
        for (int row = 0; row < int(rowSet->rows.size()); ++row) {
            readRow(row);
        }
    } catch (const ResultError& error) {
        if (!read.failure) {
            read.failure = QString::fromUtf8(error.what());
        }
    }
}

// The column's index in the row set, matched regardless of case; -1 when it has none.
int columnOf(const RowSet& rowSet, const QString& column)
{
    for (qsizetype i = 0; i < rowSet.columns.size(); ++i) {
        if (rowSet.columns[i].compare(column, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

// The first value of the first row; empty when the batch failed or has no row.
QString firstValue(const BatchResult& result)
{
    if (result.failed || result.rowSets.empty() || result.rowSets[0].rows.empty()) {
        return {};
    }
    return result.rowSets[0].rows[0].value(0);
}

// A file's id where the list has the column; -1 where it has not, and its VLFs go unmatched.
int fileIdOf(const RowSet& rowSet, int row, const QString& column)
{
    const int at = columnOf(rowSet, column);
    bool ok = false;
    const int id = at < 0 ? -1 : rowSet.rows[size_t(row)].value(at).trimmed().toInt(&ok);
    return ok ? id : -1;
}

// A column that only some servers' lists have: its value, or empty without the column.
QString optionalField(const RowSet& rowSet, int row, const QString& column)
{
    const int at = columnOf(rowSet, column);
    return at < 0 ? QString() : rowSet.rows[size_t(row)].value(at).trimmed();
}

// A number as the driver writes it, blanks around it allowed; 0 when it is none. Read with
// std::from_chars: a log of 100,000 VLFs is 400,000 of these, and QString's own conversions
// (locale-aware, and for doubles testing for "inf" and "nan" first) cost more than the rest of
// the read together.
template <typename Number> Number numberIn(const QString& text)
{
    char digits[64];
    qsizetype length = 0;
    for (const QChar c : text) {
        if (c.unicode() == u' ') {
            continue;
        }
        if (c.unicode() > 0x7f || length == qsizetype(sizeof digits)) {
            return 0;
        }
        digits[length++] = char(c.unicode());
    }
    Number number = 0;
    const auto [end, error] = std::from_chars(digits, digits + length, number);
    return error == std::errc() && end == digits + length ? number : 0;
}

// The messages of a refused permission: DBCC LOGINFO without sysadmin (2571), and a view without
// VIEW DATABASE STATE or VIEW DATABASE PERFORMANCE STATE (300, then 297), or an object refused
// (229, 262).
bool permissionRefused(const BatchResult& result)
{
    for (int number : result.errorNumbers) {
        if (number == 2571 || number == 300 || number == 297 || number == 262 || number == 229) {
            return true;
        }
    }
    return false;
}

} // namespace

ResultError::ResultError(const QString& text) : std::runtime_error(text.toStdString()) {}

ResultError ResultError::missingColumn(const QString& column)
{
    return ResultError(QStringLiteral("Query: Field '%1' not found").arg(column));
}

ResultError ResultError::noRowSet()
{
    return ResultError(QStringLiteral("Query: CommandText does not return a result set"));
}

const RowSet* rowSetWith(const BatchResult& result, const QString& column)
{
    for (const RowSet& rowSet : result.rowSets) {
        if (rowSet.columns.contains(column, Qt::CaseInsensitive)) {
            return &rowSet;
        }
    }
    return nullptr;
}

QString field(const RowSet& rowSet, int row, const QString& column)
{
    const int at = columnOf(rowSet, column);
    if (at < 0) {
        throw ResultError::missingColumn(column);
    }
    return rowSet.rows.at(size_t(row)).value(at);
}

Read<QStringList> readDatabaseNames(const BatchResult& result)
{
    Read<QStringList> read;
    const RowSet* list = firstRowSet(result, read);
    // The list's one column, whatever the server calls it.
    readRows(list, read,
             [&](int row) { read.values << nameFromServer(list->rows[size_t(row)].value(0)); });
    return read;
}

Read<std::vector<LogFile>> readLogFiles(const BatchResult& result)
{
    Read<std::vector<LogFile>> read;
    const RowSet* files = firstRowSet(result, read);
    readRows(files, read, [&](int row) {
        if (field(*files, row, QStringLiteral("usage")) == u"log only") {
            read.values.push_back({nameFromServer(field(*files, row, QStringLiteral("name"))),
                                   field(*files, row, QStringLiteral("filename")),
                                   field(*files, row, QStringLiteral("size")),
                                   fileIdOf(*files, row, QStringLiteral("fileid")),
                                   optionalField(*files, row, QStringLiteral("growth"))});
        }
    });
    return read;
}

Read<std::vector<LogFile>> readServiceLogFiles(const BatchResult& result)
{
    Read<std::vector<LogFile>> read;
    if (result.failed) {
        read.failure = result.error;
    }
    // No row set: no log files, as the service lists none.
    const RowSet* files = result.rowSets.empty() ? nullptr : &result.rowSets.front();
    readRows(files, read, [&](int row) {
        const qint64 pages = field(*files, row, QStringLiteral("size")).trimmed().toLongLong();
        read.values.push_back({nameFromServer(field(*files, row, QStringLiteral("name"))),
                               field(*files, row, QStringLiteral("physical_name")), sizeText(pages),
                               fileIdOf(*files, row, QStringLiteral("file_id")), QString()});
    });
    return read;
}

QString sizeText(qint64 pages)
{
    return QStringLiteral("%1 KB").arg(pages * 8);
}

std::optional<qint64> sizeKilobytes(const QString& sizeText)
{
    const QString text = withoutOuterControls(sizeText);
    if (!text.endsWith(QStringLiteral(" KB"))) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 kilobytes = text.chopped(3).toLongLong(&ok);
    return ok && kilobytes >= 0 ? std::optional(kilobytes) : std::nullopt;
}

QString detailEntry(const QString& path, const QString& size)
{
    return withoutOuterControls(path) + u'|' + withoutOuterControls(size);
}

namespace {

// The longest head of text whose UTF-8 form has at most maxBytes bytes, cut between characters.
QString utf8Head(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text[i].unicode();
        qsizetype units = 1;
        qsizetype width;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            units = 2;
            width = 4;
        } else {
            width = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        if (bytes + width > maxBytes) {
            break;
        }
        bytes += width;
        i += units;
    }
    return text.left(i);
}

} // namespace

DetailParts splitDetailEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    if (bar < 0) {
        return {QString(), utf8Head(entry, 200)};
    }
    return {entry.left(bar), utf8Head(entry.mid(bar + 1), 200)};
}

std::optional<int> readNumber(const BatchResult& result)
{
    bool ok = false;
    const int number = firstValue(result).trimmed().toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<double> readPercent(const BatchResult& result)
{
    bool ok = false;
    const double percent = firstValue(result).toDouble(&ok);
    return ok ? std::optional(percent) : std::nullopt;
}

void LogUsageFold::learn(const RowSet& rowSet)
{
    m_rowSet = &rowSet;
    m_columns = rowSet.columns.constData();
    const auto need = [&](const char16_t* column) {
        const int at = columnOf(rowSet, QString::fromUtf16(column));
        if (at < 0 && !m_lacking) {
            m_lacking = QString::fromUtf16(column);
        }
        return at;
    };
    if (const int reason = columnOf(rowSet, QStringLiteral("log_reuse_wait_desc")); reason >= 0) {
        m_shape = Shape::Reason;
        m_active = reason;
        return;
    }
    if (columnOf(rowSet, QStringLiteral("vlf_active")) >= 0) {
        m_shape = Shape::LogInfoView;
        m_fileId = need(u"file_id");
        m_offset = need(u"vlf_begin_offset");
        m_size = need(u"vlf_size_mb");
        m_active = need(u"vlf_active");
    } else {
        m_shape = Shape::LogInfo;
        m_fileId = need(u"FileId");
        m_offset = need(u"StartOffset");
        m_size = need(u"FileSize");
        m_active = need(u"Status");
    }
    if (m_fileId < 0 || m_offset < 0 || m_size < 0 || m_active < 0) {
        m_shape = Shape::Unknown;
    }
}

void LogUsageFold::take(const RowSet& rowSet, const QStringList& row)
{
    if (&rowSet != m_rowSet || rowSet.columns.constData() != m_columns) {
        learn(rowSet);
    }
    switch (m_shape) {
    case Shape::Reason:
        if (m_usage.reason.isEmpty()) {
            m_usage.reason = row.value(m_active);
        }
        return;
    case Shape::Unknown:
        return;
    case Shape::LogInfo:
    case Shape::LogInfoView:
        break;
    }
    const int file = numberIn<int>(row.value(m_fileId));
    const qint64 offset = numberIn<qint64>(row.value(m_offset));
    // Status 2 is active; vlf_active is a bit, which the driver writes as 1.
    const bool isActive = numberIn<int>(row.value(m_active)) == (m_shape == Shape::LogInfo ? 2 : 1);
    // DBCC LOGINFO's sizes are bytes; the view's megabytes "rounded to two decimal places".
    const qint64 bytes = m_shape == Shape::LogInfo
                             ? numberIn<qint64>(row.value(m_size))
                             : qRound64(numberIn<double>(row.value(m_size)) * 1024 * 1024);
    FileUsage& usage = m_usage.files[file];
    ++usage.vlfs;
    if (isActive) {
        ++usage.activeVlfs;
        usage.activeBytes += bytes;
        usage.activeEndBytes = std::max(usage.activeEndBytes, offset + bytes);
    }
}

Read<LogUsage> LogUsageFold::finish(const BatchResult& result)
{
    for (const RowSet& rowSet : result.rowSets) {
        learn(rowSet);
    }
    Read<LogUsage> read;
    if (result.failed) {
        read.failure = result.error;
        m_usage.refused = permissionRefused(result);
    } else if (result.rowSets.empty()) {
        read.failure = QString::fromUtf8(ResultError::noRowSet().what());
    } else if (m_lacking) {
        read.failure = QString::fromUtf8(ResultError::missingColumn(*m_lacking).what());
    }
    read.values = std::move(m_usage);
    m_usage = {};
    m_rowSet = nullptr;
    m_columns = nullptr;
    m_lacking.reset();
    return read;
}

int activePercent(const FileUsage& usage, qint64 fileKilobytes)
{
    if (usage.activeBytes <= 0) {
        return 0;
    }
    const qint64 fileBytes = fileKilobytes * 1024;
    if (fileBytes <= 0 || usage.activeBytes >= fileBytes) {
        return 100;
    }
    return int((usage.activeBytes * 100 + fileBytes - 1) / fileBytes);
}

QString normalisedModel(const QString& text)
{
    return withoutOuterControls(text).toUpper();
}

std::optional<DatabaseState> readDatabaseState(const BatchResult& result, ServerKind kind)
{
    if (result.rowSets.empty() || result.rowSets.front().rows.empty()) {
        return std::nullopt;
    }
    const RowSet& database = result.rowSets.front();
    DatabaseState state;
    state.recoveryModel = field(database, 0, kRecoveryModel);
    // A NULL reads as empty; a GUID never does.
    if (hasAvailabilityGroups(kind)) {
        state.partnered = !field(database, 0, kReplicaId).isEmpty();
    }
    if (result.rowSets.size() > 1) {
        const RowSet& mirroring = result.rowSets[1];
        for (int row = 0; row < int(mirroring.rows.size()); ++row) {
            state.partnered = state.partnered || !field(mirroring, row, kMirroringGuid).isEmpty();
        }
    }
    // NULL in SIMPLE, and without a current full backup.
    if (result.rowSets.size() > 2 && !result.rowSets[2].rows.empty()) {
        state.chain = !field(result.rowSets[2], 0, kLastLogBackupLsn).isEmpty();
    }
    return state;
}

std::optional<QString> readRecoveryModel(const BatchResult& result)
{
    if (result.rowSets.empty() || result.rowSets.front().rows.empty()) {
        return std::nullopt;
    }
    return normalisedModel(field(result.rowSets.front(), 0, kRecoveryModel));
}

QString readLogReuseWait(const BatchResult& result)
{
    const RowSet* reason = rowSetWith(result, kLogReuseWait);
    return reason && !reason->rows.empty() ? field(*reason, 0, kLogReuseWait) : QString();
}

ShrinkRead readShrink(const BatchResult& result)
{
    ShrinkRead read;
    const RowSet* found = rowSetWith(result, kCurrentSize);
    if (!found) {
        if (result.failed) {
            return read;
        }
        if (result.rowSets.empty()) {
            throw ResultError::noRowSet();
        }
        throw ResultError::missingColumn(kCurrentSize);
    }
    const RowSet& shrink = *found;
    if (!shrink.rows.empty()) {
        bool known = false;
        const qint64 pages = field(shrink, 0, kCurrentSize).toLongLong(&known);
        if (known) {
            read.pages = pages;
        }
    }
    for (int i = 0; i < shrink.messagesBefore && i < int(result.messages.size()); ++i) {
        if (result.messages[size_t(i)].number != kChangedDatabaseContext) {
            read.notes << result.messages[size_t(i)].text;
        }
    }
    return read;
}

std::optional<QString> readBackupDirectory(const BatchResult& result)
{
    if (result.failed || result.rowSets.empty() || result.rowSets.front().rows.empty()) {
        return std::nullopt;
    }
    const RowSet& read = result.rowSets.front();
    // The registry's row set names the value Data; the property's is a single column.
    const qsizetype column = read.columns.indexOf(kData, 0);
    const QString directory = read.rows.front().value(column >= 0 ? column : 0);
    if (withoutOuterControls(directory).isEmpty()) {
        return std::nullopt;
    }
    return directory;
}

} // namespace workflow
