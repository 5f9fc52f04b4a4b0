// A look at a server's certificate before any login: the program connects on its own, asks in
// PRELOGIN for encryption, runs the TLS handshake inside PRELOGIN packets to read the chain the
// server presents, and closes. Nothing secret travels, which is why this one connection may
// speak TLS 1.0 and accept weak signatures: it must read the certificates of old servers too.
// Whether the chain deserves trust is decided afterwards by trust::verify (Verify.h). Called by
// the window before each login; it blocks the calling thread, under the window's busy cursor.
#pragma once

#include "trust/Certificate.h"

#include <chrono>

#include <QString>
#include <QtGlobal>

namespace trust {

enum class ProbeFailure {
    None,
    NameNotResolved, // the host name has no address
    Refused,         // nothing listens on the port
    Unreachable,     // another socket error (no route, network down)
    TimedOut,        // the whole probe took longer than its timeout
    NotTds,          // something answered, or closed, but not as SQL Server answers a PRELOGIN
    TlsHandshake,    // a SQL Server that offers TLS, whose handshake failed
};

struct ProbeResult {
    ProbeFailure failure = ProbeFailure::None;
    // One line for the operator when the probe failed, e.g. "Connection refused by
    // db01:1433" or "TLS handshake failed: unsupported protocol"; empty otherwise.
    QString reason;
    // A SQL Server answered the PRELOGIN (also when its TLS handshake failed afterwards).
    bool reached = false;
    // It offers TLS; false for a server without a certificate (ENCRYPT_NOT_SUP), which sends
    // everything, the password too, in plain text.
    bool canEncrypt = false;
    // The TLS version agreed, e.g. "TLSv1.2"; empty without a handshake.
    QString protocol;
    // The chain presented; null unless the handshake completed.
    Certificate certificate;
};

// `host` is a DNS name or an IP address (IPv6 with or without brackets); the caller maps
// "(local)" and "." to an address first. Blocks for at most about `timeout`, name resolution
// included.
ProbeResult probe(const QString& host, quint16 port, std::chrono::milliseconds timeout);

} // namespace trust
