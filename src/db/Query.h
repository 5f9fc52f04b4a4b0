// The query object of the database layer: it runs one batch at a time on its connection and
// reads it to its end, handing back everything the batch returned, its failure included. Rows
// are read in blocks where the columns allow (RowBlock.h); a batch that runs long can be
// cancelled from another thread.
#pragma once

#include "db/Connection.h"
#include "db/Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

namespace db {

// Takes each row of a batch as it is read: the row set it belongs to (its columns and the
// messages before it; no rows) and the row's values.
using RowSink = std::function<void(const RowSet& rowSet, const QStringList& row)>;

class Query {
public:
    explicit Query(Connection& connection, QString name = QStringLiteral("Query"));
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    QString name() const { return m_name; }

    bool active() const;
    void close(); // drops the row set, else nothing

    int commandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }

    // Runs sql as one batch and reads every result to its end: every row set with every row,
    // and every message. A statement that fails does not stop the reading; the first failure
    // (or a lost or closed link, which ends the reading at once) is in the result with what was
    // read before and after it. Never raises for what the server or the link does; leaves the
    // query closed.
    [[nodiscard]] BatchResult run(const QString& sql);
    // The same, handing each row to eachRow as it is read instead of keeping it: for reads that
    // fold many rows. The result's row sets carry their columns and no rows.
    [[nodiscard]] BatchResult run(const QString& sql, const RowSink& eachRow);

    // Asks the server to stop the batch that runs now (an ATTENTION); the call that waits for it
    // returns once the server has acknowledged, with the failure "Operation was cancelled".
    // The one call of the query that may come from another thread than the one running the
    // batch; without a batch running it does nothing.
    void cancel();

private:
    friend class Connection;
    struct Statement;
    struct LaterFailure;

    // The cursor that run() walks: stands on a row set's rows one at a time, moves on to the
    // next row set, and raises the batch's first failure once its end is reached.
    bool eof() const;
    void next();
    int fieldCount() const;
    QString field(int position) const;
    // Moves on to the next row set of the batch, passing over results without rows, and stands
    // on its first row; false when the batch ends first, where the first failure met on the way
    // is raised. A lost link raises at once.
    bool nextRowSet();

    // Runs the batch to its end; each row goes to eachRow, or is kept in the result without one.
    BatchResult read(const QString& sql, const RowSink* eachRow);
    // The SQLRETURN of executing sql on a fresh statement. A closed connection raises: a
    // caller that wants a lost link made again connects first, so that it shows that it does.
    short send(const QString& sql);
    // Reads the result that the call returning rc stands on: raises its failure (fallback when
    // the driver says nothing), keeps its messages, and stands on the first row of its row set;
    // false when it has none.
    bool standOnResult(short rc, const QString& fallback);
    [[noreturn]] void fail(std::vector<Diagnostic> records, const QString& fallback);
    [[noreturn]] void failBatch(std::vector<Diagnostic> firstFailure, bool linkGone);
    void keepMessages(const std::vector<Diagnostic>& records);
    void describe(int columns);
    void fetch();
    void fetchBlock();
    void endBlocks();
    void fetchRow();
    void endRowSet(LaterFailure failure);
    QString readColumn(unsigned short column);

    Connection& m_connection;
    QString m_name;
    int m_commandTimeout = 30;
    std::unique_ptr<Statement> m_statement;
    std::vector<Diagnostic> m_messages;
    // Guards the statement's handle between the thread that runs a batch (which allocates and
    // frees it) and a cancel from another thread.
    std::mutex m_cancelMutex;
    void* m_cancelHandle = nullptr;
};

} // namespace db
