// The server as the log-shrink workflow talks to it (workflow::ServerLink), over one connection
// and its query: each batch runs whole through the query; a long one runs as LongBatch runs it,
// under the window. The link keeps what it read of the server after connecting (the engine
// edition, the session id) and the long batch that runs now; nothing is written back elsewhere.
#pragma once

#include "workflow/ServerLink.h"

#include <optional>

class QWidget;
class LongBatch;

namespace db {
class Connection;
class Query;
} // namespace db

class QueryLink : public workflow::ServerLink {
public:
    // owner: the window a long batch's dialog belongs to.
    QueryLink(db::Connection& connection, db::Query& query, QWidget* owner);

    // Connects as the connection's string says and reads what the server is: the engine edition
    // where only it tells the kind (version 12), the session id where progress is followed.
    // Raises db::Error when the connect fails.
    void connect();
    // A link that reaches the server by a connection of the same login, made by the caller: it
    // takes the engine edition that the first link read, and follows no progress.
    void adoptEngineEdition(std::optional<int> engineEdition) { m_engineEdition = engineEdition; }

    QString serverVersion() const override;
    std::optional<int> engineEdition() const override { return m_engineEdition; }
    bool connected() const override;
    std::optional<QString> reconnect() override;
    [[nodiscard]] workflow::BatchResult run(const QString& batch) override;
    [[nodiscard]] workflow::BatchResult runLong(const QString& batch,
                                                workflow::LongWork work) override;

    // The long batch that runs now, while it runs.
    LongBatch* running() const { return m_running; }

private:
    // The session id, from 2008 on (what the progress of a long batch is read by); nothing
    // before 2008 or when it cannot be read.
    void readSessionId();

    db::Connection& m_connection;
    db::Query& m_query;
    QWidget* m_owner;
    std::optional<int> m_engineEdition;
    std::optional<int> m_sessionId;
    LongBatch* m_running = nullptr;
};
