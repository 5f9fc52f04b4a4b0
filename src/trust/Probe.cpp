#include "trust/Probe.h"

#include "trust/Descriptor.h"
#include "trust/OpenSsl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace trust {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kPrelogin = 0x12;
constexpr unsigned char kReply = 0x04;
constexpr unsigned char kEndOfMessage = 0x01;
constexpr qsizetype kHeader = 8;
// The default packet size before login; every client flight fits in a few of them.
constexpr qsizetype kPacketSize = 4096;
constexpr qsizetype kMaxPacket = 32768;
// A PRELOGIN answer is a few dozen bytes; a server's handshake flight carries its chain, which
// stays far below this even with long intermediate certificates.
constexpr qsizetype kMaxPreloginAnswer = 4096;
constexpr qsizetype kMaxTlsFlight = 256 * 1024;
// TLS 1.2 and earlier finish in two flights of the client; a few more are allowed for servers
// that split their answers.
constexpr int kMaxFlights = 6;

constexpr unsigned char kOptionEncryption = 0x01;
constexpr unsigned char kEncryptOff = 0x00;
constexpr unsigned char kEncryptOn = 0x01;
constexpr unsigned char kEncryptNotSup = 0x02;
constexpr unsigned char kEncryptReq = 0x03;
// ENCRYPT_CLIENT_CERT, which a server may add to its answer; it says nothing about our side.
constexpr unsigned char kEncryptClientCertBit = 0x80;

struct Failure {
    ProbeFailure kind;
    QString reason;
};

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_timeout(timeout), m_end(Clock::now() + timeout)
    {
    }
    // Milliseconds left for poll(), at least 0.
    int left() const
    {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
    }
    Clock::time_point end() const { return m_end; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
    Clock::time_point m_end;
};

using Socket = Descriptor;

// What the lookup thread hands back. Shared with the thread, so that a probe that stops
// waiting leaves the thread a place to finish into; the last owner frees the addresses.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = 0;
    addrinfo* addresses = nullptr;
    ~Lookup()
    {
        if (addresses)
            freeaddrinfo(addresses);
    }
};

QString endpoint(const QString& host, quint16 port)
{
    return (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(port);
}

Failure timedOut(const QString& host, quint16 port, const Deadline& deadline)
{
    return {ProbeFailure::TimedOut, QStringLiteral("No answer from %1 within %2 ms")
                                        .arg(endpoint(host, port))
                                        .arg(deadline.timeout().count())};
}

// getaddrinfo cannot be given a time limit, so it runs on a thread of its own and the probe
// waits for it only as long as the deadline allows.
std::shared_ptr<Lookup> resolve(const QString& host, quint16 port, const Deadline& deadline)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name = host.toStdString(), service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const int status = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->addresses = list;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline.end(), [&] { return lookup->done; }))
        throw timedOut(host, port, deadline);
    if (lookup->status != 0 || !lookup->addresses)
        throw Failure{ProbeFailure::NameNotResolved,
                      QStringLiteral("The name %1 could not be resolved: %2")
                          .arg(host, QString::fromLocal8Bit(gai_strerror(lookup->status)))};
    return lookup;
}

// Tries the addresses in the resolver's order, as drivers do, so that "localhost" reaches a
// server that listens on 127.0.0.1 only after ::1 refused.
Socket connectTo(const QString& host, quint16 port, const Deadline& deadline)
{
    const std::shared_ptr<Lookup> lookup = resolve(host, port, deadline);
    int lastError = 0;
    for (const addrinfo* a = lookup->addresses; a; a = a->ai_next) {
        Socket s(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.get() < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(s.get(), a->ai_addr, a->ai_addrlen) == 0)
            return s;
        if (errno != EINPROGRESS) {
            lastError = errno;
            continue;
        }
        pollfd p{s.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, deadline.left());
        if (ready == 0)
            throw timedOut(host, port, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0)
            error = errno;
        else if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            return s;
        lastError = error;
    }
    if (lastError == ECONNREFUSED)
        throw Failure{ProbeFailure::Refused,
                      QStringLiteral("Connection refused by %1").arg(endpoint(host, port))};
    if (lastError == ETIMEDOUT)
        throw timedOut(host, port, deadline);
    throw Failure{ProbeFailure::Unreachable,
                  QStringLiteral("%1 cannot be reached: %2")
                      .arg(endpoint(host, port), QString::fromLocal8Bit(std::strerror(lastError)))};
}

class Wire {
public:
    Wire(Socket socket, QString host, quint16 port, const Deadline& deadline)
        : m_socket(std::move(socket)), m_host(std::move(host)), m_port(port), m_deadline(deadline)
    {
    }

    // `payload` as one message of packets of `type`.
    void send(unsigned char type, const QByteArray& payload)
    {
        QByteArray bytes;
        qsizetype at = 0;
        unsigned char packetId = 1;
        do {
            const qsizetype chunk = std::min(payload.size() - at, kPacketSize - kHeader);
            const bool last = at + chunk == payload.size();
            const qsizetype length = kHeader + chunk;
            const char header[kHeader] = {static_cast<char>(type),
                                          static_cast<char>(last ? kEndOfMessage : 0),
                                          static_cast<char>(length >> 8),
                                          static_cast<char>(length & 0xFF),
                                          0,
                                          0,
                                          static_cast<char>(packetId++),
                                          0};
            bytes.append(header, kHeader).append(payload.constData() + at, chunk);
            at += chunk;
        } while (at < payload.size());
        writeAll(bytes);
    }

    // One message whose packets are of `type` (or of `otherType`), of at most `limit` bytes.
    // `closed` is what an end of the connection before the message's end means here.
    QByteArray receive(unsigned char type, unsigned char otherType, qsizetype limit,
                       const Failure& closed)
    {
        QByteArray message;
        for (;;) {
            const QByteArray header = readExactly(kHeader, closed);
            const auto at = [&](int i) { return static_cast<unsigned char>(header[i]); };
            if (at(0) != type && at(0) != otherType)
                throw notTds(QStringLiteral("packet type 0x%1 where 0x%2 was expected")
                                 .arg(at(0), 2, 16, QLatin1Char('0'))
                                 .arg(type, 2, 16, QLatin1Char('0')));
            const qsizetype length = (qsizetype{at(2)} << 8) | at(3);
            if (length < kHeader || length > kMaxPacket)
                throw notTds(QStringLiteral("packet length %1").arg(length));
            if (message.size() + length - kHeader > limit)
                throw notTds(QStringLiteral("an answer longer than %1 bytes").arg(limit));
            message += readExactly(length - kHeader, closed);
            if (at(1) & kEndOfMessage)
                return message;
        }
    }

    Failure notTds(const QString& why) const
    {
        return {ProbeFailure::NotTds, QStringLiteral("%1 did not answer as SQL Server does (%2)")
                                          .arg(endpoint(m_host, m_port), why)};
    }

private:
    void wait(short events)
    {
        pollfd p{m_socket.get(), events, 0};
        const int ready = ::poll(&p, 1, m_deadline.left());
        if (ready == 0)
            throw timedOut(m_host, m_port, m_deadline);
        if (ready < 0 && errno != EINTR)
            throw broken(errno);
    }

    Failure broken(int error) const
    {
        return {ProbeFailure::Unreachable,
                QStringLiteral("The connection to %1 failed: %2")
                    .arg(endpoint(m_host, m_port), QString::fromLocal8Bit(std::strerror(error)))};
    }

    void writeAll(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n =
                ::send(m_socket.get(), bytes.constData() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                wait(POLLOUT);
            } else {
                throw broken(errno);
            }
        }
    }

    QByteArray readExactly(qsizetype count, const Failure& closed)
    {
        QByteArray bytes(count, Qt::Uninitialized);
        qsizetype at = 0;
        while (at < count) {
            const ssize_t n = ::recv(m_socket.get(), bytes.data() + at, count - at, 0);
            if (n > 0) {
                at += n;
            } else if (n == 0) {
                throw closed;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                wait(POLLIN);
            } else if (errno == ECONNRESET) {
                throw closed;
            } else {
                throw broken(errno);
            }
        }
        return bytes;
    }

    Socket m_socket;
    QString m_host;
    quint16 m_port;
    const Deadline& m_deadline;
};

QByteArray preloginRequest()
{
    // VERSION, ENCRYPTION, INSTOPT, THREADID, TERMINATOR; offsets count from the payload's start.
    constexpr char kOptions[] = {
        0x00,
        0x00,
        21,
        0x00,
        6, // VERSION at 21, 6 bytes
        0x01,
        0x00,
        27,
        0x00,
        1, // ENCRYPTION at 27
        0x02,
        0x00,
        28,
        0x00,
        1, // INSTOPT at 28: an empty name, its terminator alone
        0x03,
        0x00,
        29,
        0x00,
        4, // THREADID at 29
        static_cast<char>(0xFF),
    };
    QByteArray p(kOptions, sizeof kOptions);
    // Our version, as drivers send theirs: major, minor, build (big-endian), sub-build.
    p.append(QByteArray("\x01\x00\x00\x00\x00\x00", 6));
    p.append(static_cast<char>(kEncryptOn));
    p.append('\0');
    const quint32 thread = static_cast<quint32>(::getpid());
    p.append(static_cast<char>(thread >> 24)).append(static_cast<char>(thread >> 16));
    p.append(static_cast<char>(thread >> 8)).append(static_cast<char>(thread));
    return p;
}

// The ENCRYPTION value of a PRELOGIN answer; a list that does not parse is no SQL Server's.
unsigned char encryptionOf(const QByteArray& answer, const Wire& wire)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(answer[i]); };
    for (qsizetype at = 0;; at += 5) {
        if (at >= answer.size())
            throw wire.notTds(QStringLiteral("a PRELOGIN answer without its terminator"));
        if (byte(at) == 0xFF)
            break;
        if (at + 5 > answer.size())
            throw wire.notTds(QStringLiteral("a PRELOGIN option cut short"));
        const qsizetype offset = (qsizetype{byte(at + 1)} << 8) | byte(at + 2);
        const qsizetype length = (qsizetype{byte(at + 3)} << 8) | byte(at + 4);
        if (offset + length > answer.size())
            throw wire.notTds(QStringLiteral("a PRELOGIN option outside the answer"));
        if (byte(at) == kOptionEncryption && length >= 1)
            return byte(offset) & ~kEncryptClientCertBit;
    }
    // Only servers older than encryption leave the option out.
    return kEncryptNotSup;
}

QByteArray drain(BIO* bio)
{
    QByteArray bytes(static_cast<qsizetype>(BIO_ctrl_pending(bio)), Qt::Uninitialized);
    if (!bytes.isEmpty())
        BIO_read(bio, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

bool isIpLiteral(const QString& host)
{
    unsigned char buf[sizeof(in6_addr)];
    const std::string h = host.toStdString();
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

ossl::SslCtx probeContext()
{
    ossl::SslCtx ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx)
        throw Failure{ProbeFailure::TlsHandshake,
                      "TLS handshake failed: " + ossl::lastError("no TLS context")};
    // Only the certificate is read here and nothing secret is sent, so the old protocol
    // versions, weak signatures and servers without secure renegotiation, which SQL Server 2005
    // and 2008 still have, are all accepted; the login itself goes through the driver with its
    // own, strict settings. SQL Server speaks TLS 1.2 at most inside PRELOGIN.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx.get(), "ALL:!aNULL:@SECLEVEL=0");
    SSL_CTX_set_options(ctx.get(), SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_NO_TICKET);
    // The chain is judged afterwards, with every doubt collected (Verify.h).
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    return ctx;
}

void handshake(Wire& wire, const QString& host, ProbeResult& result)
{
    const ossl::SslCtx ctx = probeContext();
    ossl::Ssl ssl(SSL_new(ctx.get()));
    ossl::Bio inOwner(BIO_new(BIO_s_mem()));
    ossl::Bio outOwner(BIO_new(BIO_s_mem()));
    if (!ssl || !inOwner || !outOwner)
        throw Failure{ProbeFailure::TlsHandshake,
                      "TLS handshake failed: " + ossl::lastError("out of memory")};
    BIO* in = inOwner.get();
    BIO* out = outOwner.get();
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl.get(), inOwner.release(), outOwner.release()); // the SSL owns both now
    if (!isIpLiteral(host))
        SSL_set_tlsext_host_name(ssl.get(), host.toUtf8().constData());
    SSL_set_connect_state(ssl.get());

    const Failure closed{ProbeFailure::TlsHandshake,
                         QStringLiteral("TLS handshake failed: the server closed the connection")};
    for (int flight = 0;; ++flight) {
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl.get());
        // Also an alert that tells the server why we give up.
        if (const QByteArray mine = drain(out); !mine.isEmpty())
            wire.send(kPrelogin, mine);
        if (r == 1)
            break;
        if (SSL_get_error(ssl.get(), r) != SSL_ERROR_WANT_READ)
            throw Failure{ProbeFailure::TlsHandshake,
                          "TLS handshake failed: " + ossl::lastError("unknown error")};
        if (flight == kMaxFlights)
            throw Failure{ProbeFailure::TlsHandshake,
                          QStringLiteral("TLS handshake failed: unfinished after %1 flights")
                              .arg(kMaxFlights)};
        const QByteArray theirs = wire.receive(kPrelogin, kReply, kMaxTlsFlight, closed);
        BIO_write(in, theirs.constData(), static_cast<int>(theirs.size()));
    }

    QList<QByteArray> chain;
    if (STACK_OF(X509)* presented = SSL_get_peer_cert_chain(ssl.get())) {
        for (int i = 0; i < sk_X509_num(presented); ++i)
            chain.append(ossl::toDer(sk_X509_value(presented, i)));
    }
    result.certificate = Certificate::fromDerChain(chain);
    result.protocol = QString::fromLatin1(SSL_get_version(ssl.get()));
    if (result.certificate.isNull())
        throw Failure{ProbeFailure::TlsHandshake,
                      QStringLiteral("TLS handshake failed: the server presented no certificate")};
}

} // namespace

ProbeResult probe(const QString& hostAsTyped, quint16 port, std::chrono::milliseconds timeout)
{
    QString host = hostAsTyped.trimmed();
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    const Deadline deadline(timeout);
    ProbeResult result;
    try {
        Wire wire(connectTo(host, port, deadline), host, port, deadline);
        wire.send(kPrelogin, preloginRequest());
        const QByteArray answer =
            wire.receive(kReply, kReply, kMaxPreloginAnswer,
                         wire.notTds(QStringLiteral("the connection closed without an answer")));
        const unsigned char encryption = encryptionOf(answer, wire);
        if (encryption != kEncryptOff && encryption != kEncryptOn && encryption != kEncryptNotSup &&
            encryption != kEncryptReq)
            throw wire.notTds(QStringLiteral("ENCRYPTION 0x%1").arg(encryption, 2, 16));
        result.reached = true;
        result.canEncrypt = encryption != kEncryptNotSup;
        if (result.canEncrypt)
            handshake(wire, host, result);
    } catch (const Failure& f) {
        result.failure = f.kind;
        result.reason = f.reason;
        result.certificate = {};
        result.protocol.clear();
    }
    return result;
}

} // namespace trust
