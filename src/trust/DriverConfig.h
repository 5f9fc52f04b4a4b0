// The program's own freetds.conf: the only way to hand the FreeTDS ODBC driver (1.3.17) a CA
// file, and so the only way to make it log in only to the certificate the program checked or
// the operator accepted. The connect path asks `section()` for the transport it decided on and
// names the section in the ODBC connection string (db::Connection::setDriverSection).
//
// How the driver reads it (established against the real driver and the test server; the
// tests in tests/trust/DriverConfigTest.cpp hold these facts, docs/driver-config.md says how):
// - `SERVERNAME=section` (without SERVER, which the driver refuses beside it) takes host,
//   port, `tds version`, `encryption`, `ca file` and `check certificate hostname` from the
//   section; every key of the connection string is applied after the section and overrides it
//   (PORT=, Encryption=), so the string must not carry them.
// - $FREETDSCONF is looked up (getenv) and the file opened at every connect, so a section added
//   later is found by the next connect; it is set here once, before any connection, because
//   changing the environment while another thread connects is not safe.
// - `encryption = require` with a `ca file` holding the server's own certificate connects; a
//   file holding any other certificate, or an expired certificate, fails the connection. GnuTLS
//   trusts a certificate that is itself in the CA file, so a leaf (CA:FALSE, issued by an
//   authority the file does not hold) can be pinned as well as a self-signed one or the top of
//   its chain. Without a `ca file` every certificate is accepted: Require always has one.
// - `check certificate hostname = no` lets a pinned certificate for another name through.
// - `encryption = request` without a CA logs in, plain, to a server that cannot encrypt.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QString>

class QTemporaryDir;

namespace trust {

// How the driver is to reach one server.
struct Transport {
    QString host; // a host name or an address, as the driver resolves it
    quint16 port = 0;
    enum Encryption {
        Require, // the whole session in TLS, to a certificate in caPem only
        Request, // TLS when the server offers it; for servers that cannot encrypt
    } encryption = Require;
    QByteArray caPem;          // the certificates trusted, PEM; empty = no CA (Request only)
    bool checkHostname = true; // the certificate must name `host`

    friend bool operator==(const Transport&, const Transport&) = default;
};

// The configuration could not be made or written, or a transport cannot be written into it.
class DriverConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DriverConfig {
public:
    // Makes a private directory (0700) under $XDG_RUNTIME_DIR, else a private temporary one,
    // writes an empty configuration (0600) there and points $FREETDSCONF at it. The program
    // keeps one for its whole run, made before its first connection. Throws DriverConfigError.
    DriverConfig();
    // Removes the directory with everything in it and gives $FREETDSCONF back its former value.
    ~DriverConfig();
    DriverConfig(const DriverConfig&) = delete;
    DriverConfig& operator=(const DriverConfig&) = delete;

    QString filePath() const { return m_filePath; }

    // The name of the section ("logshrink1", "logshrink2", …) that describes `transport`: the
    // same transport gets the same section, a new one a new section. Writes the CA file first,
    // then rewrites the configuration whole, so the driver never reads a section without its
    // certificates. Throws DriverConfigError for Require without caPem, a host the driver's
    // configuration cannot carry, a port of 0, or a failed write.
    QString section(const Transport& transport);

private:
    struct Section {
        Transport transport;
        QString name;
        QString caFile; // empty when the transport has no CA
    };

    QByteArray text() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_filePath;
    std::vector<Section> m_sections;
    QByteArray m_formerValue;
    bool m_hadFormerValue = false;
};

} // namespace trust
