// The SQL Browser of a host asked directly (SQL Server Resolution Protocol, UDP port 1434), so
// that a named instance becomes a TCP port before the certificate probe and the login, which
// both need one. The driver's own lookup asks sixteen times, a second apart, before it gives up
// on an instance the Browser does not know; this one answers within three seconds and says
// which instances there are.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace trust {

// One instance as a Browser's SVR_RESP describes it.
struct BrowserRecord {
    QString serverName;
    QString instanceName;
    QString version;
    std::optional<quint16> tcpPort; // absent: the instance does not listen on TCP
};

struct InstanceLookup {
    enum class Outcome {
        Found,    // port is the instance's TCP port
        Unknown,  // the Browser answered, but not for the instance; instances lists what it has
        NoTcp,    // the Browser knows the instance, which does not listen on TCP
        NoAnswer, // no Browser answered (none runs, or a firewall keeps it from us)
        Failed,   // the host could not be resolved or no request could be sent
    };
    Outcome outcome = Outcome::NoAnswer;
    quint16 port = 0;
    QStringList instances; // for Unknown (and NoTcp): the instance names the Browser listed
    QString reason;        // one line for every outcome but Found
};

// Asks the Browser of `host` for `instance`: CLNT_UCAST_INST, sent `tries` times, `perTry`
// apart, to every address the host resolves to; then, since a real Browser does not answer at
// all for an instance it does not know, CLNT_UCAST_EX once, waiting `perTry`, to learn which
// instances it does know. With the defaults it takes at most three seconds after the name is
// resolved (resolving is the system's, not bounded here).
InstanceLookup findInstance(const QString& host, const QString& instance,
                            std::chrono::milliseconds perTry = std::chrono::milliseconds(1000),
                            int tries = 2);

// The instances of one SVR_RESP datagram (0x05, its data's length in two bytes little-endian,
// then "ServerName;S;InstanceName;I;IsClustered;No;Version;V;tcp;PORT;;", one such record per
// instance). Records that cannot be read are left out; nullopt, with `problem` set, when the
// datagram is no SVR_RESP or holds no readable record.
std::optional<std::vector<BrowserRecord>> parseServerResponse(const QByteArray& datagram,
                                                              QString* problem = nullptr);

} // namespace trust
