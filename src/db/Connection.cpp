/*
 * Opens and closes the program's one ODBC link to the server. setConnected(true) turns the
 * connection string into an ODBC string, allocates the environment and connection handles into a
 * local Handles bundle, connects without prompting while WaitScope tells the wait hook, and reads
 * the server version. Only then is the bundle stored, so any throw on the way frees the handles
 * and leaves the connection closed. setConnected(false), lost() and the destructor first close
 * every registered query, then disconnect.
 */
#include "db/Connection.h"

#include "db/ConnectionString.h"
#include "db/Diagnostics.h"
#include "db/Handles.h"
#include "db/Query.h"

#include <algorithm>

namespace db {

Error::Error(const QString& text, std::vector<Diagnostic> records)
    : std::runtime_error(text.toStdString()), m_records(std::move(records))
{
}

// Members are destroyed in reverse order, so the connection handle is freed before the environment
// it was allocated from.
struct Connection::Handles {
    odbc::Environment environment;
    odbc::ConnectionHandle connection;
    QString serverVersion;
};

namespace {

bool driverMissing(const std::vector<Diagnostic>& records)
{
    // The driver manager reports IM002 when it finds no such driver; a single record with that
    // state is enough.
    return std::any_of(records.begin(), records.end(),
                       [](const Diagnostic& r) { return r.state == u"IM002"; });
}

} // namespace

Connection::Connection() = default;

Connection::~Connection()
{
    setConnected(false);
}

bool Connection::connected() const
{
    return m_handles != nullptr;
}

QString Connection::serverVersion() const
{
    return m_handles ? m_handles->serverVersion : QString();
}

void Connection::setConnected(bool on)
{
    if (!on) {
        // Queries are closed even when no link is open, so none keeps a statement over a handle
        // about to be freed.
        for (Query* query : m_queries) {
            query->close();
        }
        if (m_handles) {
            SQLDisconnect(m_handles->connection.get());
            m_handles.reset(); // frees the connection handle before the environment
        }
        return;
    }
    // A second connect while open keeps the existing handles and queries.
    if (connected()) {
        return;
    }

    const QString odbcString = odbcConnectionString(m_connectionString, m_driverSection);
    auto handles = std::make_unique<Handles>();

    SQLHANDLE environment = SQL_NULL_HANDLE;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        throw Error(QStringLiteral("The ODBC driver manager could not be initialised"));
    }
    handles->environment = odbc::Environment(environment);
    // An ODBC 3 environment must declare its version before a connection handle is allocated on
    // it.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);

    SQLHANDLE connection = SQL_NULL_HANDLE;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        odbc::raise(odbc::readDiagnostics(SQL_HANDLE_ENV, environment),
                    QStringLiteral("The ODBC driver manager could not open a connection"));
    }
    handles->connection = odbc::ConnectionHandle(connection);
    // The timeout is in seconds; ODBC takes integer attributes in the pointer argument.
    SQLSetConnectAttrW(connection, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(intptr_t(m_connectionTimeout)), 0);

    SQLRETURN rc;
    {
        WaitScope wait(*this);
        SQLWCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        rc = SQLDriverConnectW(connection, nullptr, odbc::wide(odbcString), SQL_NTS, completed,
                               SQLSMALLINT(std::size(completed)), &completedLength,
                               SQL_DRIVER_NOPROMPT);
    }
    if (!odbc::succeeded(rc)) {
        std::vector<Diagnostic> records = odbc::readDiagnostics(SQL_HANDLE_DBC, connection);
        // A missing driver gets its own message naming the package, still with all diagnostic
        // records.
        if (driverMissing(records)) {
            throw Error(QStringLiteral("The FreeTDS ODBC driver is not registered with unixODBC "
                                       "(install the package tdsodbc)"),
                        std::move(records));
        }
        odbc::raise(std::move(records), QStringLiteral("The connection to the server failed"));
    }

    SQLWCHAR version[64] = {};
    SQLSMALLINT versionLength = 0;
    // The length comes back in bytes: with a two-byte SQLWCHAR, 20 bytes give 10 characters. A
    // failed read leaves the version empty but the connection open.
    if (odbc::succeeded(
            SQLGetInfoW(connection, SQL_DBMS_VER, version, sizeof version, &versionLength))) {
        handles->serverVersion =
            odbc::fromWide(version, versionLength / SQLSMALLINT(sizeof(SQLWCHAR)));
    }
    m_handles = std::move(handles);
}

void* Connection::nativeHandle() const
{
    return m_handles ? m_handles->connection.get() : nullptr;
}

void Connection::lost()
{
    // The link is gone: drop it, so that the next use connects anew instead of failing on a
    // dead handle for the rest of the run.
    setConnected(false);
}

Connection::WaitScope::WaitScope(const Connection& connection) : m_hook(connection.m_waitHook)
{
    if (m_hook) {
        m_hook(true);
    }
}

Connection::WaitScope::~WaitScope()
{
    if (m_hook) {
        m_hook(false);
    }
}

} // namespace db
