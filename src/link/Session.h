// The window's session with the server: the one owner of what the window's connection state is.
// It connects the window's connection (Data, with its query) and reads what the server is, knows
// which connection each step uses (on Azure SQL Database, the picked database's own), runs OK's
// procedure over it, and hands the window values: the database names, the log files, what OK
// ended in. The window reads its controls, calls, and shows.
#pragma once

#include "link/Gate.h"
#include "link/QueryLink.h"
#include "workflow/Reads.h"
#include "workflow/Resize.h"
#include "workflow/Server.h"
#include "workflow/Shrink.h"

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;
class LongBatch;

namespace db {
class Connection;
class Query;
} // namespace db

class Session {
public:
    // data and query: the window's connection and query, which the session uses and never owns.
    // owner: the window that long work's dialog and the database's own connection belong to.
    Session(db::Connection& data, db::Query& query, QWidget* owner);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool connected() const;
    // Looks at the server first (link/Gate.h), asking the operator where needed, then connects
    // with the connection string through what was decided and reads what the server is. False
    // when the operator cancelled: nothing was sent. Raises db::Error (with the driver's records,
    // which the connect box reads), or another error whose text says why the server could not
    // be looked at, and stays closed on failure.
    bool connect(const QString& connectionString, TrustAsker& asker);
    // What the last connect has still to tell the operator, once (link/Gate.h); usually empty.
    QString takeTrustNotice();
    // Forgets what was decided about servers: the server field changed.
    void forgetServers();
    // Called with true while the session waits for the network outside the driver.
    void setWaitHook(db::WaitHook hook);
    // Forgets the connection and the picked database's own: the login they were made with no
    // longer stands in the window.
    void close();

    workflow::ServerKind kind() const;

    // The server's databases, each name as the server returned it. A failure after some names
    // were read keeps them; the connection is then closed, so that the next list connects anew.
    [[nodiscard]] workflow::Read<QStringList> databaseNames();
    // The database's log files: read in the database after a link lost since the list was loaded
    // is made again with the same login; on Azure SQL Database over a connection of the
    // database's own, kept while the database stays picked (and closed again on failure).
    [[nodiscard]] workflow::Read<std::vector<workflow::LogFile>> logFiles(const QString& database);

    // The database's log usage, over the connection its log files were read on: the VLFs folded
    // into per-file figures as they are read, and what holds the log.
    [[nodiscard]] workflow::Read<workflow::LogUsage> logUsage(const QString& database);
    // The server says what holds a log (2005 on).
    bool readsLogReuseWait() const;

    // OK, over the connection that reaches the picked database.
    [[nodiscard]] workflow::ShrinkOutcome shrink(workflow::Operator& person,
                                                 const workflow::ShrinkRequest& request);
    // The server lets the operator grow a log file (not Azure SQL Database, whose service sizes
    // the log itself).
    bool growsLogFiles() const;
    // How the connected server divides a growth of its log into VLFs.
    workflow::VlfRule vlfRule() const;
    // Grows the database's log file as planned, as long work, over the connection OK uses: the
    // batch's whole result, or a failed one when the link could not be made again.
    [[nodiscard]] workflow::BatchResult resize(const QString& database, const QString& file,
                                               const workflow::ResizePlan& plan);

    // The long batch of OK that runs now, while it runs; the window cancels it when closed.
    LongBatch* longBatch() const;

private:
    workflow::Read<std::vector<workflow::LogFile>> serviceLogFiles(const QString& database);
    void closeDatabaseConnection();

    struct DatabaseConnection;
    // The picked database's own connection where the server reaches it so; else null.
    DatabaseConnection* ownConnection() const;

    db::Connection& m_data;
    db::Query& m_query;
    QWidget* m_owner;
    QueryLink m_link;
    Gate m_gate;
    // Azure SQL Database: the picked database's own connection, while it stays picked.
    std::unique_ptr<DatabaseConnection> m_database;
};
