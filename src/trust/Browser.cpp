#include "trust/Browser.h"

#include "trust/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace trust {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kClientUnicastEx = 0x03;
constexpr char kClientUnicastInstance = 0x04;
constexpr unsigned char kServerResponse = 0x05;
// The Browser reads at most 32 bytes of an instance name and ignores a longer request.
constexpr qsizetype kMaxInstanceName = 32;
// A host with more addresses than this is asked at its first ones: enough for IPv4 and IPv6.
constexpr std::size_t kMaxAddresses = 4;
// The largest SVR_RESP: its type, a two-byte length, 65535 bytes of data.
constexpr std::size_t kMaxDatagram = 3 + 0xFFFF;

// One UDP socket, connected to one address of the host: only that address's datagrams reach
// it, and an ICMP "port unreachable" comes back as ECONNREFUSED.
struct Socket {
    explicit Socket(int fd) : descriptor(fd) {}
    int fd() const { return descriptor.get(); }

    Descriptor descriptor;
    bool refused = false; // nothing listens at this address
};

// Frees what getaddrinfo gave.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList()
    {
        if (head) {
            ::freeaddrinfo(head);
        }
    }
};

std::vector<Socket> openSockets(const QString& host, QString* problem)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    AddressList addresses;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), "1434", &hints, &addresses.head);
    if (rc != 0) {
        *problem = QStringLiteral("the host %1 cannot be found: %2")
                       .arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return {};
    }
    std::vector<Socket> sockets;
    int lastError = 0;
    for (const addrinfo* a = addresses.head; a && sockets.size() < kMaxAddresses; a = a->ai_next) {
        Socket socket(::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.fd() < 0 || ::connect(socket.fd(), a->ai_addr, a->ai_addrlen) != 0) {
            lastError = errno;
            continue;
        }
        sockets.push_back(std::move(socket));
    }
    if (sockets.empty()) {
        *problem = QStringLiteral("the SQL Browser of %1 cannot be asked: %2")
                       .arg(host, QString::fromLocal8Bit(std::strerror(lastError)));
    }
    return sockets;
}

void sendToAll(std::vector<Socket>& sockets, const QByteArray& request)
{
    for (Socket& s : sockets) {
        if (s.refused) {
            continue;
        }
        // A datagram that cannot leave now is lost, as UDP may lose it anyway: the wait that
        // follows covers both.
        if (::send(s.fd(), request.constData(), size_t(request.size()), MSG_DONTWAIT) < 0 &&
            errno == ECONNREFUSED) {
            s.refused = true;
        }
    }
}

bool allRefused(const std::vector<Socket>& sockets)
{
    for (const Socket& s : sockets) {
        if (!s.refused) {
            return false;
        }
    }
    return true;
}

// The next datagram from any socket before `deadline`; nullopt at the deadline or once every
// address has refused.
std::optional<QByteArray> receive(std::vector<Socket>& sockets, Clock::time_point deadline)
{
    QByteArray buffer(qsizetype(kMaxDatagram), Qt::Uninitialized);
    while (!allRefused(sockets)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        std::vector<pollfd> fds;
        for (const Socket& s : sockets) {
            fds.push_back({s.refused ? -1 : s.fd(), POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), int(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::recv(sockets[i].fd(), buffer.data(), kMaxDatagram, MSG_DONTWAIT);
            if (n >= 0) {
                buffer.truncate(n);
                return buffer;
            }
            if (errno == ECONNREFUSED) {
                sockets[i].refused = true;
            }
        }
    }
    return std::nullopt;
}

const BrowserRecord* recordOf(const std::vector<BrowserRecord>& records, const QString& instance)
{
    for (const BrowserRecord& r : records) {
        if (r.instanceName.compare(instance, Qt::CaseInsensitive) == 0) {
            return &r;
        }
    }
    return nullptr;
}

QStringList namesOf(const std::vector<BrowserRecord>& records)
{
    QStringList names;
    for (const BrowserRecord& r : records) {
        names << r.instanceName;
    }
    return names;
}

// What an answer that the Browser sent says about `instance`, or nullopt for a datagram that
// is no answer.
std::optional<InstanceLookup> judge(const QByteArray& datagram, const QString& host,
                                    const QString& instance, QString* unreadable)
{
    const auto records = parseServerResponse(datagram, unreadable);
    if (!records) {
        return std::nullopt;
    }
    InstanceLookup lookup;
    lookup.instances = namesOf(*records);
    if (const BrowserRecord* r = recordOf(*records, instance)) {
        if (r->tcpPort) {
            lookup.outcome = InstanceLookup::Outcome::Found;
            lookup.port = *r->tcpPort;
        } else {
            lookup.outcome = InstanceLookup::Outcome::NoTcp;
            lookup.reason = QStringLiteral("the instance %1 on %2 does not accept TCP connections")
                                .arg(r->instanceName, host);
        }
        return lookup;
    }
    lookup.outcome = InstanceLookup::Outcome::Unknown;
    lookup.reason = lookup.instances.isEmpty()
                        ? QStringLiteral("%1 has no instance %2").arg(host, instance)
                        : QStringLiteral("%1 has no instance %2; it has %3")
                              .arg(host, instance, lookup.instances.join(QStringLiteral(", ")));
    return lookup;
}

} // namespace

std::optional<std::vector<BrowserRecord>> parseServerResponse(const QByteArray& datagram,
                                                              QString* problem)
{
    QString ignored;
    QString& why = problem ? *problem : ignored;
    if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != kServerResponse) {
        why = QStringLiteral("a datagram that is no SVR_RESP");
        return std::nullopt;
    }
    const qsizetype length =
        static_cast<unsigned char>(datagram[1]) | (static_cast<unsigned char>(datagram[2]) << 8);
    if (length > datagram.size() - 3) {
        why = QStringLiteral("an SVR_RESP that announces %1 bytes and holds %2")
                  .arg(length)
                  .arg(datagram.size() - 3);
        return std::nullopt;
    }
    QByteArray data = datagram.mid(3, length);
    while (data.endsWith('\0')) {
        data.chop(1);
    }
    // The Browser writes in the machine's ANSI code page, which is unknown here; Latin-1 keeps
    // every byte, and instance names are ASCII.
    const QStringList tokens = QString::fromLatin1(data).split(u';');

    std::vector<BrowserRecord> records;
    BrowserRecord current;
    bool bad = false; // the current record holds something that cannot be read
    bool any = false;
    const auto finish = [&] {
        if (any && !bad && !current.instanceName.isEmpty()) {
            records.push_back(current);
        }
        current = BrowserRecord{};
        bad = false;
        any = false;
    };
    // Key and value alternate; an empty key ends a record (";;"), and so does a new ServerName.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& key = tokens[i];
        if (key.isEmpty()) {
            finish();
            continue;
        }
        if (key.compare(u"ServerName", Qt::CaseInsensitive) == 0 && any) {
            finish();
        }
        any = true;
        if (i + 1 >= tokens.size()) {
            bad = true; // a key without its value: the record was cut
            break;
        }
        const QString& value = tokens[++i];
        if (key.compare(u"ServerName", Qt::CaseInsensitive) == 0) {
            current.serverName = value;
        } else if (key.compare(u"InstanceName", Qt::CaseInsensitive) == 0) {
            current.instanceName = value;
        } else if (key.compare(u"Version", Qt::CaseInsensitive) == 0) {
            current.version = value;
        } else if (key.compare(u"tcp", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            if (!ok || port == 0 || port > 65535) {
                bad = true;
            } else {
                current.tcpPort = quint16(port);
            }
        }
        // Other keys (IsClustered, np, via, rpc, spx, adsp, bv) say nothing we use.
    }
    finish();
    if (records.empty()) {
        why = QStringLiteral("an SVR_RESP without a readable instance");
        return std::nullopt;
    }
    return records;
}

InstanceLookup findInstance(const QString& host, const QString& instance,
                            std::chrono::milliseconds perTry, int tries)
{
    InstanceLookup lookup;
    const QByteArray name = instance.toLatin1();
    if (instance.isEmpty() || name.size() > kMaxInstanceName || name.contains('\0') ||
        QString::fromLatin1(name) != instance) {
        lookup.outcome = InstanceLookup::Outcome::Failed;
        lookup.reason = QStringLiteral("\"%1\" cannot be an instance name").arg(instance);
        return lookup;
    }
    std::vector<Socket> sockets = openSockets(host, &lookup.reason);
    if (sockets.empty()) {
        lookup.outcome = InstanceLookup::Outcome::Failed;
        return lookup;
    }

    QString unreadable;
    const auto wait = [&](Clock::time_point deadline) -> std::optional<InstanceLookup> {
        while (const auto datagram = receive(sockets, deadline)) {
            if (auto judged = judge(*datagram, host, instance, &unreadable)) {
                return judged;
            }
        }
        return std::nullopt;
    };

    const QByteArray ask = kClientUnicastInstance + name + '\0';
    for (int i = 0; i < std::max(tries, 1) && !allRefused(sockets); ++i) {
        sendToAll(sockets, ask);
        if (auto answer = wait(Clock::now() + perTry)) {
            return *answer;
        }
    }
    // Silence may mean an unknown instance: a list tells that apart from no Browser at all.
    if (!allRefused(sockets)) {
        sendToAll(sockets, QByteArray(1, kClientUnicastEx));
        if (auto answer = wait(Clock::now() + perTry)) {
            return *answer;
        }
    }
    lookup.outcome = InstanceLookup::Outcome::NoAnswer;
    lookup.reason =
        allRefused(sockets)
            ? QStringLiteral("no SQL Browser runs on %1 (UDP port 1434 refused)").arg(host)
            : QStringLiteral("the SQL Browser of %1 did not answer").arg(host);
    if (!unreadable.isEmpty()) {
        lookup.reason += QStringLiteral("; something answered with %1").arg(unreadable);
    }
    return lookup;
}

} // namespace trust
