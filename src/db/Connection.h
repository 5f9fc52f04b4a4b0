// Database access for the window: the connection `Data` and the query `Query` that the window's
// handlers use to reach Microsoft SQL Server. Built over ODBC (unixODBC with the FreeTDS driver);
// callers speak in connection strings, SQL texts and QStrings only, and every failure leaves as a
// db::Error (db/Errors.h) that carries all the driver's diagnostic records.
#pragma once

#include "db/Errors.h"

#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace db {

// Called with true before the layer starts waiting for the server and with false when the wait
// is over, so that a front can show that it is busy.
using WaitHook = std::function<void(bool waiting)>;

class Query;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const;
    // true connects as the connection string says (raises db::Error and stays closed on
    // failure); false closes an open connection, else does nothing.
    void setConnected(bool on);

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString& text) { m_connectionString = text; }

    // The section of the program's freetds.conf (trust::DriverConfig) that says where the server
    // is and which certificate it must show; empty connects as the connection string's Data
    // Source says, encrypting whatever the server offers to. Takes effect at the next connect.
    QString driverSection() const { return m_driverSection; }
    void setDriverSection(const QString& section) { m_driverSection = section; }

    int connectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }

    void setWaitHook(WaitHook hook) { m_waitHook = std::move(hook); }

    // How many rows a query reads with one fetch at most (its columns' widths may allow fewer).
    // 1 reads row by row, each value with a call of its own, as for row sets whose columns do
    // not allow blocks. Takes effect with the next row set a query opens.
    int blockRows() const { return m_blockRows; }
    void setBlockRows(int rows) { m_blockRows = rows; }

    // What the server reported about itself at login, such as "08.00.2039"; empty when closed.
    QString serverVersion() const;

private:
    friend class Query;
    struct Handles;

    // Tells the wait hook that a call to the server runs, for as long as the scope lives.
    class WaitScope {
    public:
        explicit WaitScope(const Connection& connection);
        ~WaitScope();
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        const WaitHook& m_hook;
    };

    void lost();
    void* nativeHandle() const; // the ODBC connection handle, or null when closed

    QString m_connectionString;
    QString m_driverSection;
    int m_connectionTimeout = 15;
    int m_blockRows = 64;
    WaitHook m_waitHook;
    std::unique_ptr<Handles> m_handles;
    std::vector<Query*> m_queries; // closed before the connection goes
};

} // namespace db
