#include "link/QueryLink.h"

#include "db/Connection.h"
#include "db/Query.h"
#include "link/LongBatch.h"
#include "workflow/Batches.h"
#include "workflow/Reads.h"
#include "workflow/Server.h"

QueryLink::QueryLink(db::Connection& connection, db::Query& query, QWidget* owner)
    : m_connection(connection), m_query(query), m_owner(owner)
{
}

void QueryLink::connect()
{
    m_connection.setConnected(true);
    // None read: taken for SQL Server 2014.
    m_engineEdition = workflow::readsEngineEdition(m_connection.serverVersion())
                          ? workflow::readNumber(m_query.run(workflow::engineEditionQuery()))
                          : std::nullopt;
    readSessionId();
}

void QueryLink::readSessionId()
{
    // None: a long batch's bar is busy.
    m_sessionId = workflow::followsProgress(workflow::serverKind(m_connection.serverVersion()))
                      ? workflow::readNumber(m_query.run(workflow::sessionIdQuery()))
                      : std::nullopt;
}

QString QueryLink::serverVersion() const
{
    return m_connection.serverVersion();
}

bool QueryLink::connected() const
{
    return m_connection.connected();
}

std::optional<QString> QueryLink::reconnect()
{
    try {
        m_connection.setConnected(true);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    readSessionId();
    return std::nullopt;
}

workflow::BatchResult QueryLink::run(const QString& batch)
{
    return m_query.run(batch);
}

workflow::BatchResult QueryLink::runLong(const QString& batch, workflow::LongWork work)
{
    LongBatch longBatch(m_owner, m_query, m_connection.connectionString(),
                        m_connection.driverSection(), m_sessionId);
    m_running = &longBatch;
    workflow::BatchResult result = longBatch.run(batch, work);
    m_running = nullptr;
    return result;
}
