#include "db/Query.h"

#include "db/Diagnostics.h"
#include "db/Handles.h"
#include "db/RowBlock.h"

#include <algorithm>
#include <optional>

namespace db {

// A failure met by a block fetch after some sound rows: raised when the walk reaches it, so
// that the rows before it are read first, as when every row was fetched on its own.
struct Query::LaterFailure {
    std::vector<Diagnostic> records;
    QString fallback; // the text when no record says what went wrong
};

struct Query::Statement {
    odbc::StatementHandle handle; // first: the block unbinds from it before it is freed
    std::vector<QString> names;   // of the row set's columns
    // The row set read a block at a time, the current row at position; without a block (and
    // once a block's row set is read to its end), row by row into row.
    std::unique_ptr<odbc::RowBlock> block;
    qsizetype position = 0;
    std::optional<LaterFailure> blockFailure;
    std::vector<QString> row; // the current row, read whole on each step
    bool eof = true;
    bool ended = false; // every result of the batch has been read
    // The first failure met while moving on to a later row set: the server goes on with the
    // batch after a run-time error, so it is raised once the batch has been read to its end.
    std::vector<Diagnostic> failure;
};

namespace {

// A failure that means the link to the server is gone, not that a statement failed. The
// driver's own findings carry no number or one of its own (20000 to 20999); a connection class
// (08) on a message of the server's is not one of them: the driver files the server's 911
// ("Database ... does not exist") under 08004, and the link is as sound as before.
bool linkLost(const std::vector<Diagnostic>& records)
{
    return std::any_of(records.begin(), records.end(), [](const Diagnostic& r) {
        const bool drivers = r.native == 0 || (r.native >= 20000 && r.native < 21000);
        return (drivers && r.state.startsWith(u"08")) || r.native == 20017 || r.native == 20004 ||
               r.native == 20006;
    });
}

} // namespace

Query::Query(Connection& connection, QString name)
    : m_connection(connection), m_name(std::move(name))
{
    m_connection.m_queries.push_back(this);
}

Query::~Query()
{
    close();
    std::erase(m_connection.m_queries, this);
}

bool Query::active() const
{
    return m_statement != nullptr;
}

void Query::close()
{
    const std::lock_guard lock(m_cancelMutex);
    m_cancelHandle = nullptr;
    m_statement.reset();
}

void Query::fail(std::vector<Diagnostic> records, const QString& fallback)
{
    close();
    if (linkLost(records)) {
        m_connection.lost();
    }
    odbc::raise(std::move(records), fallback);
}

void Query::keepMessages(const std::vector<Diagnostic>& records)
{
    for (Diagnostic& record : odbc::informational(records)) {
        m_messages.push_back(std::move(record));
    }
}

short Query::send(const QString& sql)
{
    close();
    m_messages.clear();
    if (!m_connection.connected()) {
        throw Error(m_name + QStringLiteral(": the connection to the server is closed"));
    }

    SQLHANDLE connection = m_connection.nativeHandle();
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle))) {
        fail(odbc::readDiagnostics(SQL_HANDLE_DBC, connection),
             m_name + QStringLiteral(": the server connection cannot take a query"));
    }
    {
        const std::lock_guard lock(m_cancelMutex);
        m_statement = std::make_unique<Statement>();
        m_statement->handle = odbc::StatementHandle(handle);
        m_cancelHandle = handle;
    }
    SQLSetStmtAttrW(handle, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(intptr_t(m_commandTimeout)), 0);

    Connection::WaitScope wait(m_connection);
    return SQLExecDirectW(handle, odbc::wide(sql), SQL_NTS);
}

bool Query::standOnResult(short rc, const QString& fallback)
{
    SQLHANDLE handle = m_statement->handle.get();
    std::vector<Diagnostic> records = odbc::readDiagnostics(SQL_HANDLE_STMT, handle);
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
        fail(std::move(records), fallback);
    }
    keepMessages(records);
    if (rc == SQL_NO_DATA) {
        return false;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(handle, &columns);
    if (columns == 0) {
        return false;
    }
    describe(columns);
    fetch();
    return true;
}

void Query::describe(int columns)
{
    SQLHANDLE handle = m_statement->handle.get();
    m_statement->names.clear();
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLDescribeColW(handle, column, name, SQLSMALLINT(std::size(name)), &nameLength, &type,
                        &size, &digits, &nullable);
        nameLength = std::clamp<SQLSMALLINT>(nameLength, 0, SQLSMALLINT(std::size(name) - 1));
        m_statement->names.push_back(odbc::fromWide(name, nameLength));
    }
    Statement& statement = *m_statement;
    statement.eof = true;
    statement.row.clear();
    statement.blockFailure.reset();
    statement.position = 0;
    statement.block.reset(); // unbinds the previous row set's buffers before new ones are bound
    statement.block = odbc::RowBlock::bind(handle, SQLSMALLINT(columns), m_connection.blockRows());
}

void Query::fetch()
{
    Statement& statement = *m_statement;
    if (!statement.block) {
        fetchRow();
        return;
    }
    if (!statement.eof && ++statement.position < statement.block->sound()) {
        return;
    }
    if (statement.blockFailure) {
        // The rows before the failure are walked: the row set ends here, the batch goes on.
        LaterFailure failure = std::move(*statement.blockFailure);
        statement.blockFailure.reset();
        endRowSet(std::move(failure));
        return;
    }
    if (!statement.eof && statement.block->last()) {
        endBlocks();
        return;
    }
    fetchBlock();
}

void Query::endBlocks()
{
    // Past the last row: the buffers go now rather than with the statement, which stays open
    // until the query's next use.
    m_statement->eof = true;
    m_statement->block.reset();
}

void Query::fetchBlock()
{
    Statement& statement = *m_statement;
    const SQLRETURN rc = statement.block->fetch();
    statement.position = 0;
    if (rc == SQL_NO_DATA) {
        endBlocks();
        return;
    }
    std::vector<Diagnostic> records;
    if (rc != SQL_SUCCESS) {
        records = odbc::readDiagnostics(SQL_HANDLE_STMT, statement.handle.get());
    }
    const qsizetype sound = statement.block->sound();
    const bool failed = rc == SQL_ERROR || rc == SQL_INVALID_HANDLE ||
                        std::any_of(records.begin(), records.end(),
                                    [](const Diagnostic& r) { return !r.state.startsWith(u"01"); });
    if (!failed) {
        keepMessages(records);
    }
    if (failed || sound < statement.block->fetched()) {
        // The driver delivers the rows it read before an error together with the error (as
        // SQL_SUCCESS_WITH_INFO when there are some): those rows are walked first.
        LaterFailure failure =
            failed
                ? LaterFailure{std::move(records),
                               m_name + QStringLiteral(": reading a row failed")}
                : LaterFailure{{},
                               m_name + QStringLiteral(
                                            ": a value is longer than its column's declared size")};
        if (sound == 0) {
            endRowSet(std::move(failure));
            return;
        }
        statement.blockFailure = std::move(failure);
    } else if (sound == 0) {
        endBlocks(); // success without a row: nothing to stand on
        return;
    }
    statement.eof = false;
}

void Query::fetchRow()
{
    SQLHANDLE handle = m_statement->handle.get();
    const SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA) {
        m_statement->eof = true;
        m_statement->row.clear();
        return;
    }
    if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) {
        std::vector<Diagnostic> records = odbc::readDiagnostics(SQL_HANDLE_STMT, handle);
        if (rc == SQL_ERROR) {
            endRowSet({std::move(records), m_name + QStringLiteral(": reading a row failed")});
            return;
        }
        keepMessages(records);
    }
    m_statement->eof = false;
    m_statement->row.resize(m_statement->names.size());
    for (size_t i = 0; i < m_statement->names.size(); ++i) {
        m_statement->row[i] = readColumn(SQLUSMALLINT(i + 1));
    }
}

QString Query::readColumn(unsigned short column)
{
    SQLHANDLE handle = m_statement->handle.get();
    QString value;
    SQLWCHAR buffer[512];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(handle, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) {
            return value;
        }
        if (!odbc::succeeded(rc)) {
            fail(odbc::readDiagnostics(SQL_HANDLE_STMT, handle),
                 m_name + QStringLiteral(": reading a column failed"));
        }
        const qsizetype room = qsizetype(std::size(buffer)) - 1;
        const qsizetype length = indicator == SQL_NO_TOTAL
                                     ? room
                                     : std::min<qsizetype>(indicator / sizeof(SQLWCHAR), room);
        value += odbc::fromWide(buffer, length);
        // SQL_SUCCESS_WITH_INFO says the value was longer than the buffer and the rest follows,
        // unless the length the driver gives fits: then the info was about something else. The
        // FreeTDS driver answers every read of a number held in a sql_variant that way, and
        // asking again would hand over the same value for ever.
        if (rc == SQL_SUCCESS ||
            (indicator != SQL_NO_TOTAL && length == indicator / qsizetype(sizeof(SQLWCHAR)))) {
            return value;
        }
    }
}

bool Query::eof() const
{
    return !m_statement || m_statement->eof;
}

void Query::next()
{
    if (!eof()) {
        fetch();
    }
}

int Query::fieldCount() const
{
    return m_statement ? int(m_statement->names.size()) : 0;
}

QString Query::field(int position) const
{
    if (!m_statement || position < 0 || size_t(position) >= m_statement->names.size()) {
        throw UsageError(m_name + QStringLiteral(": Field index %1 out of range").arg(position));
    }
    if (m_statement->eof) {
        throw UsageError(m_name + QStringLiteral(": there is no current row"));
    }
    if (m_statement->block) {
        return m_statement->block->value(m_statement->position, position);
    }
    return m_statement->row[size_t(position)];
}

void Query::cancel()
{
    const std::lock_guard lock(m_cancelMutex);
    if (m_cancelHandle) {
        SQLCancel(m_cancelHandle);
    }
}

bool Query::nextRowSet()
{
    if (!m_statement || m_statement->ended) {
        return false;
    }
    SQLHANDLE handle = m_statement->handle.get();
    m_statement->eof = true;
    m_statement->row.clear();
    m_statement->names.clear();
    for (;;) {
        SQLRETURN rc;
        {
            Connection::WaitScope wait(m_connection);
            rc = SQLMoreResults(handle);
        }
        if (rc == SQL_NO_DATA) {
            m_statement->ended = true;
            if (!m_statement->failure.empty()) {
                failBatch(std::move(m_statement->failure), false);
            }
            return false;
        }
        std::vector<Diagnostic> records = odbc::readDiagnostics(SQL_HANDLE_STMT, handle);
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
            // The server goes on with the batch after a run-time error; nothing more comes
            // once the link is gone, or when the driver has nothing to say about the error.
            const bool gone = linkLost(records);
            const bool over = gone || records.empty();
            if (m_statement->failure.empty()) {
                m_statement->failure = std::move(records);
            }
            if (over) {
                m_statement->ended = true;
                failBatch(std::move(m_statement->failure), gone);
            }
            continue;
        }
        keepMessages(records);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(handle, &columns);
        if (columns > 0) {
            describe(columns);
            fetch();
            return true;
        }
    }
}

BatchResult Query::run(const QString& sql)
{
    return read(sql, nullptr);
}

BatchResult Query::run(const QString& sql, const RowSink& eachRow)
{
    return read(sql, &eachRow);
}

BatchResult Query::read(const QString& sql, const RowSink* eachRow)
{
    BatchResult result;
    try {
        // The first result, then each later one; a failure on the way is raised at the end.
        const bool first = standOnResult(send(sql), m_name + QStringLiteral(": the batch failed"));
        for (bool atRowSet = first || nextRowSet(); atRowSet; atRowSet = nextRowSet()) {
            RowSet& rowSet = result.rowSets.emplace_back();
            rowSet.columns = QStringList(m_statement->names.begin(), m_statement->names.end());
            rowSet.messagesBefore = int(m_messages.size());
            QStringList row;
            for (; !eof(); next()) {
                row.clear();
                for (int column = 0; column < fieldCount(); ++column) {
                    row.push_back(field(column));
                }
                if (eachRow) {
                    (*eachRow)(rowSet, row);
                } else {
                    // In place, so that the rows read before a failure stay with the result.
                    rowSet.rows.push_back(row);
                }
            }
        }
    } catch (const Error& error) {
        result.failed = true;
        result.error = error.text();
        for (const Diagnostic& record : error.records()) {
            if (!record.state.startsWith(u"01") && record.native != 0) {
                result.errorNumbers.push_back(record.native);
            }
        }
    }
    close();
    // Whatever ended the reading, the messages read so far go with the results.
    for (const Diagnostic& message : m_messages) {
        result.messages.push_back({message.native, messageText(message)});
    }
    return result;
}

void Query::endRowSet(LaterFailure failure)
{
    // A statement that fails part way through its rows fails the batch, which the server goes on
    // with: the failure is raised at the batch's end, after its later results. The layer's own
    // finding and a lost link end the reading at once.
    if (failure.records.empty() || linkLost(failure.records)) {
        fail(std::move(failure.records), failure.fallback);
    }
    if (m_statement->failure.empty()) {
        m_statement->failure = std::move(failure.records);
    }
    m_statement->eof = true;
    m_statement->row.clear();
    m_statement->block.reset();
}

void Query::failBatch(std::vector<Diagnostic> firstFailure, bool linkGone)
{
    // The first failure is what the operator reads, even when the link went down after it; the
    // connection is dropped all the same, so that the next use connects anew.
    close();
    if (linkGone || linkLost(firstFailure)) {
        m_connection.lost();
    }
    odbc::raise(std::move(firstFailure), m_name + QStringLiteral(": the batch failed"));
}

} // namespace db
