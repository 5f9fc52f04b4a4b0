#include "link/Session.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Query.h"
#include "workflow/Batches.h"
#include "workflow/Login.h"

struct Session::DatabaseConnection {
    explicit DatabaseConnection(QWidget* owner) : link(connection, query, owner) {}

    db::Connection connection;
    db::Query query{connection};
    QueryLink link;
};

Session::Session(db::Connection& data, db::Query& query, QWidget* owner)
    : m_data(data), m_query(query), m_owner(owner), m_link(data, query, owner)
{
}

Session::~Session() = default;

bool Session::connected() const
{
    return m_data.connected();
}

bool Session::connect(const QString& connectionString, TrustAsker& asker)
{
    m_data.setConnected(false);
    const std::chrono::seconds timeout(m_data.connectionTimeout());
    const Admission admission = m_gate.admit(
        db::ConnectionString::parse(connectionString).valueOr(QStringLiteral("data source")), asker,
        timeout);
    switch (admission.outcome) {
    case Admission::Outcome::Cancelled:
        return false;
    case Admission::Outcome::Refused:
        throw std::runtime_error(admission.failure.toStdString());
    case Admission::Outcome::Unchecked:
    case Admission::Outcome::Admitted:
        break;
    }
    m_data.setConnectionString(connectionString);
    m_data.setDriverSection(admission.section);
    try {
        m_link.connect();
    } catch (const db::Error&) {
        // The driver says no more than that the connection failed; whether the server now shows
        // another certificate than the one checked is worth a look of its own.
        if (!admission.section.isEmpty()) {
            if (const std::optional<QString> changed =
                    m_gate.certificateChanged(admission.section, timeout)) {
                throw std::runtime_error(changed->toStdString());
            }
        }
        throw;
    }
    return true;
}

QString Session::takeTrustNotice()
{
    return m_gate.takeNotice();
}

void Session::forgetServers()
{
    m_gate.forget();
}

void Session::setWaitHook(db::WaitHook hook)
{
    m_gate.setWaitHook(std::move(hook));
}

void Session::close()
{
    m_data.setConnected(false);
    closeDatabaseConnection();
}

workflow::ServerKind Session::kind() const
{
    return workflow::serverKind(m_data.serverVersion(), m_link.engineEdition());
}

workflow::Read<QStringList> Session::databaseNames()
{
    const QString list = kind() == workflow::ServerKind::AzureSqlDatabase
                             ? workflow::serviceDatabaseListQuery()
                             : workflow::databaseListQuery();
    workflow::Read<QStringList> names = workflow::readDatabaseNames(m_query.run(list));
    if (names.failure) {
        // A list that failed to load would stay empty or partial for the rest of the run, since a
        // connected session is not asked again.
        m_data.setConnected(false);
    }
    return names;
}

workflow::Read<std::vector<workflow::LogFile>> Session::logFiles(const QString& database)
{
    if (kind() == workflow::ServerKind::AzureSqlDatabase) {
        return serviceLogFiles(database);
    }
    if (!m_data.connected()) {
        try {
            m_link.connect();
        } catch (const std::exception& failure) {
            return {{}, QString::fromUtf8(failure.what())};
        }
    }
    return workflow::readLogFiles(m_query.run(workflow::logFileQuery(database)));
}

workflow::Read<std::vector<workflow::LogFile>> Session::serviceLogFiles(const QString& database)
{
    // Azure SQL Database reaches a database by a connection of its own (a USE of another one is
    // refused); it is kept while the database stays picked.
    closeDatabaseConnection();
    m_database = std::make_unique<DatabaseConnection>(m_owner);
    m_database->connection.setConnectionString(
        workflow::connectionStringTo(m_data.connectionString(), database));
    m_database->connection.setDriverSection(m_data.driverSection());
    m_database->link.adoptEngineEdition(m_link.engineEdition());
    workflow::Read<std::vector<workflow::LogFile>> files;
    try {
        m_database->connection.setConnected(true);
        files =
            workflow::readServiceLogFiles(m_database->query.run(workflow::databaseFilesQuery()));
    } catch (const std::exception& failure) {
        files.failure = QString::fromUtf8(failure.what());
    }
    if (files.failure) {
        closeDatabaseConnection();
    }
    return files;
}

workflow::Read<workflow::LogUsage> Session::logUsage(const QString& database)
{
    DatabaseConnection* own = ownConnection();
    db::Query& query = own ? own->query : m_query;
    workflow::LogUsageFold fold;
    const db::BatchResult read = query.run(
        workflow::logUsageQuery(database, m_data.serverVersion(), kind()),
        [&fold](const db::RowSet& rowSet, const QStringList& row) { fold.take(rowSet, row); });
    return fold.finish(read);
}

bool Session::readsLogReuseWait() const
{
    return workflow::hasLogReuseWait(m_data.serverVersion());
}

workflow::ShrinkOutcome Session::shrink(workflow::Operator& person,
                                        const workflow::ShrinkRequest& request)
{
    DatabaseConnection* own = ownConnection();
    return workflow::shrink(own ? own->link : m_link, person, request);
}

bool Session::growsLogFiles() const
{
    // A link lost since the files were listed is made again by the growth itself.
    return kind() != workflow::ServerKind::AzureSqlDatabase;
}

workflow::VlfRule Session::vlfRule() const
{
    return workflow::vlfRule(kind(), m_data.serverVersion());
}

workflow::BatchResult Session::resize(const QString& database, const QString& file,
                                      const workflow::ResizePlan& plan)
{
    if (!m_link.connected()) {
        if (const std::optional<QString> failure = m_link.reconnect()) {
            workflow::BatchResult result;
            result.failed = true;
            result.error = *failure;
            return result;
        }
    }
    return m_link.runLong(workflow::resizeBatch(database, file, plan.stepsMb, plan.growthMb),
                          workflow::LongWork::Resizing);
}

Session::DatabaseConnection* Session::ownConnection() const
{
    // On Azure SQL Database the picked database is reached over a connection of its own.
    return kind() == workflow::ServerKind::AzureSqlDatabase ? m_database.get() : nullptr;
}

LongBatch* Session::longBatch() const
{
    if (LongBatch* running = m_link.running()) {
        return running;
    }
    return m_database ? m_database->link.running() : nullptr;
}

void Session::closeDatabaseConnection()
{
    m_database.reset();
}
