/*
 * Serves one client connection on its own thread. readMessage() reassembles packets into request
 * messages, and run() dispatches each one according to the session state: AwaitingPrelogin, then
 * optionally TlsHandshake, then AwaitingLogin, LoggedIn and finally Closed. Handlers build token
 * streams with TokenWriter, and send() frames them at the negotiated packet size. Shared data in
 * ServerState is read and changed only under its mutex. During a batch, executeBatch runs with
 * that mutex held, and Unlocked releases it only while a statement waits. A ProtocolError, or any
 * other exception, ends the loop through close(), which logs a single line and shuts the socket
 * down.
 */
#include "server/Session.h"

#include "base/Text.h"
#include "model/Messages.h"
#include "wire/ByteReader.h"
#include "wire/Handshake.h"
#include "wire/TokenWriter.h"

#include <algorithm>
#include <chrono>

namespace testserver {

namespace {

// Encodes the id as 8 bytes, least significant first. For example, 0x0102 becomes 0x02, 0x01 and
// six zero bytes.
std::string descriptor(std::uint64_t id)
{
    std::string d(8, '\0');
    for (int i = 0; i < 8; ++i)
        d[static_cast<std::size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return d;
}

// Lets go of a held lock for a scope and takes it again on the way out, also when the scope
// ends in an exception: whatever unwinds after it (a statement leaving the request table)
// finds the lock held.
class Unlocked {
public:
    // Precondition: the lock is held on entry, otherwise unlock() throws.
    explicit Unlocked(std::unique_lock<std::mutex>& lock) : m_lock(lock) { m_lock.unlock(); }
    ~Unlocked() { m_lock.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    std::unique_lock<std::mutex>& m_lock;
};

} // namespace

// The lowest free id is taken under the shared mutex, and the destructor gives it back under the
// same mutex.
SessionIdLease::SessionIdLease(ServerState& state) : m_state(state)
{
    std::lock_guard lock(m_state.mutex);
    m_id = m_state.sessionIds.acquire();
}

SessionIdLease::~SessionIdLease()
{
    std::lock_guard lock(m_state.mutex);
    m_state.sessionIds.release(m_id);
}

// m_spid is built from m_sessionId, so m_sessionId must stay declared before m_spid in the class;
// m_channel likewise needs m_socket declared before it.
Session::Session(int fd, int connectionId, SessionContext& context)
    : m_socket(fd), m_channel(m_socket, context.limits.packetTimeoutMs), m_conn(connectionId),
      m_sessionId(context.state), m_spid(static_cast<std::uint16_t>(m_sessionId.id())),
      m_ctx(context)
{
    m_settings.spid = m_sessionId.id();
}

void Session::close(const std::string& reason)
{
    // A repeated close does nothing, so only the first reason is logged.
    if (m_state == SessionState::Closed)
        return;
    m_state = SessionState::Closed;
    if (!reason.empty())
        m_ctx.diagnostics.line("conn " + std::to_string(m_conn) + ": closing: " + reason);
    // The socket is only shut down, not closed; pending and later reads report Closed, and the
    // server closes the descriptor after joining the thread.
    m_socket.shutdown();
}

void Session::send(std::string payload, std::uint8_t type)
{
    // A failed write closes the session silently. Callers check m_state afterwards before moving
    // on to a new state.
    if (!m_channel.writeAll(framePackets(type, payload, m_packetSize, m_spid)))
        close("");
}

Session::Read Session::readMessage(int timeoutMs, RequestMessage& out)
{
    for (;;) {
        unsigned char header[kHeaderSize];
        // Once part of a message has arrived, the next packet gets only the packet timeout, not
        // the caller's idle or login timeout.
        const int wait = m_assembler.inProgress() ? m_ctx.limits.packetTimeoutMs : timeoutMs;
        // The first byte waits for the caller's timeout. The rest of the header uses the packet
        // timeout, so a stall inside a header is bounded like one inside a payload.
        IoResult r = m_channel.readExact(header, 1, wait);
        if (r == IoResult::Ok)
            r = m_channel.readExact(header + 1, kHeaderSize - 1, m_ctx.limits.packetTimeoutMs);
        // A close or timeout between packets is an ordinary result, while one inside a payload
        // below is a ProtocolError.
        if (r == IoResult::Closed)
            return Read::Closed;
        if (r == IoResult::Timeout)
            return Read::Timeout;
        const PacketHeader h = parseHeader(header);
        // The header's length field counts the header itself, so the payload is the remainder.
        std::string payload(h.length - kHeaderSize, '\0');
        if (!payload.empty()) {
            r = m_channel.readExact(payload.data(), payload.size(), m_ctx.limits.packetTimeoutMs);
            if (r == IoResult::Closed)
                throw ProtocolError("connection ended inside a " + packetTypeName(h.type) +
                                    " packet");
            if (r == IoResult::Timeout)
                throw ProtocolError("stalled inside a " + packetTypeName(h.type) + " packet");
        }
        // A login-only client encrypts the first packet after the handshake and nothing more.
        if (m_tlsScope == TlsScope::Login && m_channel.secure())
            m_channel.stopTls();
        // The assembler returns a message only once it holds a whole one; until then the loop
        // reads further packets.
        if (auto m = m_assembler.add(h, payload)) {
            out = std::move(*m);
            return Read::Message;
        }
    }
}

void Session::run()
{
    try {
        // One deadline from the session's start covers PRELOGIN, the TLS handshake and LOGIN7
        // together.
        const auto loginDeadline = std::chrono::steady_clock::now() +
                                   std::chrono::milliseconds(m_ctx.limits.loginTimeoutMs);
        while (m_state != SessionState::Closed) {
            int timeout = m_ctx.limits.idleTimeoutMs;
            if (m_state != SessionState::LoggedIn) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      loginDeadline - std::chrono::steady_clock::now())
                                      .count();
                // A passed deadline gives a timeout of 0, so the read reports Timeout unless data
                // is already waiting.
                timeout = static_cast<int>(std::max<long long>(0, left));
            }
            RequestMessage m;
            const Read r = readMessage(timeout, m);
            if (r == Read::Closed) {
                close("");
                break;
            }
            if (r == Read::Timeout) {
                close(m_state == SessionState::LoggedIn ? "idle for too long" : "no login in time");
                break;
            }
            // Every message counts toward the limit, including PRELOGIN, handshake messages and
            // ATTENTIONs.
            if (++m_requests > m_ctx.limits.maxRequests) {
                close("more than " + std::to_string(m_ctx.limits.maxRequests) + " requests");
                break;
            }
            switch (m_state) {
            case SessionState::AwaitingPrelogin:
                if (m.type == kPrelogin) {
                    onPrelogin(m);
                } else if (m.type == kLogin7) {
                    // A client older than PRELOGIN cannot encrypt.
                    const EncryptionAnswer a = answerEncryption(shared().encryption, std::nullopt);
                    // A LOGIN7 is accepted without PRELOGIN only when the encryption setting
                    // allows a client that sent no encryption value.
                    if (!a.refusal.empty())
                        throw ProtocolError("LOGIN7 without PRELOGIN: " + a.refusal);
                    onLogin(m);
                } else {
                    throw ProtocolError(packetTypeName(m.type) + " before PRELOGIN");
                }
                break;
            case SessionState::TlsHandshake:
                if (m.type != kPrelogin)
                    throw ProtocolError(packetTypeName(m.type) + " during the TLS handshake");
                onTlsHandshake(m);
                break;
            case SessionState::AwaitingLogin:
                if (m.type != kLogin7)
                    throw ProtocolError(packetTypeName(m.type) + " where LOGIN7 was expected");
                onLogin(m);
                break;
            case SessionState::LoggedIn:
                if (m.type == kSqlBatch)
                    onSqlBatch(m);
                else if (m.type == kAttention)
                    sendAttentionAck();
                else if (m.type == kRpc)
                    onRpc(m);
                else if (m.type == kTransactionManager)
                    onTransactionManager(m);
                else
                    throw ProtocolError(packetTypeName(m.type) + " after login");
                break;
            // This case is never reached because the loop condition stops on Closed; it keeps the
            // switch complete.
            case SessionState::Closed:
                break;
            }
        }
    } catch (const ProtocolError& e) {
        // A protocol error logs its own text, and any other exception is logged as an internal
        // error.
        close(e.what());
    } catch (const std::exception& e) {
        close(std::string("internal error: ") + e.what());
    }
}

Session::Shared Session::shared() const
{
    std::lock_guard lock(m_ctx.state.mutex);
    const Catalogue& c = m_ctx.state.catalogue;
    // The copy is taken under the lock so that a batch on another connection cannot change the
    // catalogue halfway through the read.
    return {c.serverName, c.instanceName(), c.generation, c.encryption, c.faults};
}

void Session::onPrelogin(const RequestMessage& m)
{
    const PreloginRequest req = parsePrelogin(m.payload);
    const Shared server = shared();
    const EncryptionAnswer answer = answerEncryption(
        server.encryption, req.hasEncryption ? std::optional(req.encryption) : std::nullopt);
    // This is not a ProtocolError, so run() reports it as an internal error.
    if (answer.scope != TlsScope::None && !m_ctx.tls)
        throw std::runtime_error("encryption is on but the server has no certificate");
    // The response goes out even when encryption is refused, so the client sees the server's
    // answer before the close.
    send(preloginResponse(server.generation, answer.value,
                          !instanceMatches(req, server.instanceName)));
    if (!answer.refusal.empty()) {
        close(answer.refusal);
        return;
    }
    m_tlsScope = answer.scope;
    if (m_tlsScope == TlsScope::None) {
        m_state = SessionState::AwaitingLogin;
        return;
    }
    // SQL Server speaks TLS 1.2 at most inside PRELOGIN (1.3 only when TLS comes first), and
    // clients rely on it: after a 1.3 handshake FreeTDS sends its last handshake record inside
    // its login packet.
    m_handshake = std::make_unique<TlsEngine>(*m_ctx.tls, TlsVersion::Tls12);
    m_state = SessionState::TlsHandshake;
}

void Session::onTlsHandshake(const RequestMessage& m)
{
    // TLS 1.2 takes two flights of the client, 1.3 as many; anything longer is not a handshake.
    constexpr int kMaxFlights = 4;
    // The fifth handshake message ends the connection.
    if (++m_handshakeMessages > kMaxFlights)
        throw ProtocolError("TLS handshake unfinished after " + std::to_string(kMaxFlights) +
                            " PRELOGIN messages");
    // Each PRELOGIN message must carry whole TLS records before it is fed to the engine.
    checkWholeTlsRecords(m.payload, "PRELOGIN message");
    const bool done = m_handshake->handshake(m.payload);
    // Each flight of the client gets one answer, in PRELOGIN packets, or none when the client
    // spoke last (TLS 1.3).
    if (std::string answer = m_handshake->takeOutgoing(); !answer.empty())
        send(std::move(answer), kPrelogin);
    // If sending the answer failed, the session is closed and TLS is not started on the channel.
    if (!done || m_state == SessionState::Closed)
        return;
    // The channel takes over the engine, which leaves m_handshake empty.
    m_channel.startTls(std::move(m_handshake));
    m_state = SessionState::AwaitingLogin;
}

void Session::onLogin(const RequestMessage& m)
{
    const LoginRequest req = parseLogin7(m.payload);
    const Shared server = shared();
    const Generation& g = server.generation;
    const double delay = server.faults.loginDelaySeconds;
    m_tds = negotiateTdsVersion(req.tdsVersion, g.tdsVersion());
    // A requested size of 0 selects the default. Any other value is clamped, so a size below
    // kMinPacketSize is raised to it.
    m_packetSize = req.packetSize == 0
                       ? kDefaultPacketSize
                       : std::clamp<std::size_t>(req.packetSize, kMinPacketSize, kMaxPacketSize);
    if (delay > 0) {
        // A client that gives up meanwhile closes; anything it sends before our answer is
        // out of order either way.
        const IoResult r = m_channel.waitReadable(static_cast<int>(delay * 1000));
        if (r != IoResult::Timeout) {
            close("");
            return;
        }
    }

    std::vector<Message> errors;
    std::string database;
    {
        // All lookups run under the shared mutex, so another connection's batch cannot change
        // logins or databases during the checks.
        std::lock_guard lock(m_ctx.state.mutex);
        Catalogue& cat = m_ctx.state.catalogue;
        const LoginEntry* login = cat.findLogin(req.userName);
        // Checks run in order and stop at the first failure: integrated security first, then the
        // user and password, then the database. An unknown database produces two messages, 4060
        // and then 18456.
        if (req.integratedSecurity) {
            errors.push_back(serverMessage(g, 18452));
        } else if (!login || login->password != req.password) {
            errors.push_back(serverMessage(g, 18456, {req.userName}));
        } else if (!req.database.empty()) {
            if (const Database* db = cat.findDatabase(req.database)) {
                database = db->name;
            } else {
                errors.push_back(serverMessage(g, 4060, {req.database}));
                errors.push_back(serverMessage(g, 18456, {req.userName}));
            }
        } else {
            // With no database named, the session uses master, with the catalogue's spelling of it
            // if it has one.
            database = "master";
            if (const Database* db = cat.findDatabase("master"))
                database = db->name;
        }
    }

    TokenWriter w(m_tds, server.serverName);
    // Every login attempt is logged, successful or not, before the answer is sent.
    m_ctx.log.login(m_conn, req.userName, errors.empty(), tlsScopeName(m_tlsScope));
    if (!errors.empty()) {
        for (const Message& e : errors)
            w.message(e);
        // A failed login gets its messages and an error DONE, and then the connection is closed.
        w.done(DoneKind::Done, kDoneError, kCmdNone, 0);
        send(w.take());
        close("");
        return;
    }
    m_login = req.userName;
    m_settings.user = req.userName;
    m_settings.database = database;
    // Only ODBC clients get QUOTED_IDENTIFIER ON from the login; others set it themselves.
    m_settings.quotedIdentifier = req.odbc;
    w.envChange(kEnvDatabase, database, "master");
    Message changed = serverMessage(g, 5701, {database});
    changed.state = 2; // the login's; a USE sends state 1
    w.message(changed);
    w.envChangeCollation(kDefaultCollation);
    w.envChange(kEnvLanguage, "us_english", "");
    w.message(serverMessage(g, 5703, {"us_english"}));
    w.loginAck(m_tds, "Microsoft SQL Server", g.major, g.minor, g.build);
    const std::string size = std::to_string(m_packetSize);
    w.envChange(kEnvPacketSize, size, size);
    w.done(DoneKind::Done, kDoneFinal, kCmdNone, 0);
    send(w.take());
    // If the send failed, the session stays Closed instead of becoming LoggedIn.
    if (m_state != SessionState::Closed)
        m_state = SessionState::LoggedIn;
}

std::string Session::stripAllHeaders(const std::string& p, const char* what) const
{
    // Payloads from TDS versions before kTds72 carry no ALL_HEADERS and pass through unchanged.
    if (m_tds < kTds72)
        return p;
    ByteReader r(p, what);
    // The total includes its own 4 bytes. For example, total 22 with one header of length 18: the
    // 18-byte slice holds that header, 14 bytes are skipped after its length, and the text starts
    // at offset 22.
    const std::uint32_t total = r.u32();
    if (total < 4 || total > p.size())
        throw ProtocolError(std::string(what) + " ALL_HEADERS length " + std::to_string(total) +
                            " does not fit the message");
    ByteReader headers = r.slice(4, total - 4, "ALL_HEADERS");
    while (!headers.atEnd()) {
        const std::uint32_t len = headers.u32();
        // A header length counts its own 4 bytes plus at least 2 more, so anything under 6 is
        // rejected.
        if (len < 6 || len - 4 > headers.remaining())
            throw ProtocolError(std::string(what) + " header length " + std::to_string(len) +
                                " does not fit ALL_HEADERS");
        headers.skip(len - 4);
    }
    return std::string(r.at(total).rest());
}

void Session::sendAttentionAck()
{
    // The acknowledgement needs no server name.
    TokenWriter w(m_tds, {});
    w.done(DoneKind::Done, kDoneAttention, kCmdNone, 0);
    send(w.take());
}

void Session::answerInterrupted(const BatchResult& partial)
{
    // The partial result is copied so that a failing DONE can be appended after the items that
    // ran.
    BatchResult reply = partial;
    Done interrupted;
    interrupted.error = true;
    reply.items.emplace_back(interrupted);
    TokenWriter w(m_tds, shared().serverName);
    w.batch(reply);
    send(w.take());
    if (m_state != SessionState::Closed)
        sendAttentionAck();
}

Session::Wait Session::waitWatchingForAttention(double seconds)
{
    // The seconds are truncated to whole milliseconds.
    const IoResult r = m_channel.waitReadable(static_cast<int>(seconds * 1000));
    if (r == IoResult::Timeout)
        return Wait::Elapsed;
    RequestMessage m;
    // Anything readable must be a whole message. A close, a timeout or a stall inside it ends the
    // session.
    if (r == IoResult::Closed || readMessage(m_ctx.limits.packetTimeoutMs, m) != Read::Message) {
        close("");
        return Wait::Closed;
    }
    if (m.type != kAttention)
        throw ProtocolError(packetTypeName(m.type) + " while a batch is running");
    return Wait::Interrupted;
}

void Session::onSqlBatch(const RequestMessage& m)
{
    const std::string text = stripAllHeaders(m.payload, "SQL batch");
    // The text is UTF-16LE, so a whole number of characters needs an even byte count.
    if (text.size() % 2)
        throw ProtocolError("SQL batch text has an odd number of bytes");
    BatchEntry entry;
    entry.conn = m_conn;
    entry.user = m_login;
    entry.sql = utf16leToUtf8(text);

    std::int64_t number;
    {
        std::lock_guard lock(m_ctx.state.mutex);
        // Batch numbers start at 1 and are shared by all connections; RPC requests also take a
        // number.
        number = ++m_ctx.state.batchesReceived;
    }
    const Shared server = shared();
    const Faults& f = server.faults;
    const bool drop =
        std::find(f.dropOnBatches.begin(), f.dropOnBatches.end(), number) != f.dropOnBatches.end();
    double delay = f.batchDelaySeconds;
    // With an empty delayBatches list every batch waits batchDelaySeconds. Otherwise only the
    // listed numbers wait; for example, with a 2 s delay and list {3}, batch 3 waits 2 s and batch
    // 4 does not wait.
    if (!f.delayBatches.empty() &&
        std::find(f.delayBatches.begin(), f.delayBatches.end(), number) == f.delayBatches.end())
        delay = 0;
    entry.dbBefore = m_settings.database;
    // A dropped batch is logged as dropped before the connection closes, and the client gets no
    // answer.
    if (drop) {
        BatchResult dropped; // nothing of it ran
        dropped.dropped = true;
        m_ctx.log.batch(entry, dropped);
        close("dropped on batch " + std::to_string(number) + " (fault drop_on_batch)");
        return;
    }
    if (delay > 0) {
        const Wait waited = waitWatchingForAttention(delay);
        if (waited == Wait::Closed)
            return;
        if (waited == Wait::Interrupted) {
            BatchResult cancelled; // nothing of it ran
            cancelled.cancelled = true;
            m_ctx.log.batch(entry, cancelled);
            // An ATTENTION during the delay came before anything ran, so the interrupted reply has
            // no items.
            answerInterrupted(BatchResult{});
            return;
        }
    }

    BatchResult result;
    Wait waited = Wait::Elapsed;
    {
        // The mutex is held through the whole batch, except while the wait callback sleeps.
        std::unique_lock lock(m_ctx.state.mutex);
        // A statement that takes its time lets the other connections run meanwhile, and
        // they see it in sys.dm_exec_requests.
        const WaitFunction wait = [&](double seconds) {
            Unlocked unlocked(lock);
            // waited keeps the outcome of the last wait so the code after executeBatch can tell an
            // ATTENTION from a close.
            waited = waitWatchingForAttention(seconds);
            return waited == Wait::Elapsed;
        };
        result =
            executeBatch(entry.sql, m_ctx.state.catalogue, m_ctx.state.requests, m_settings, wait);
    }
    if (result.dropped) {
        m_ctx.log.batch(entry, result);
        close("dropped at a CHECKPOINT (fault checkpoint_drops)");
        return;
    }
    // A cancelled batch is answered only if an ATTENTION caused it; if the client closed, there is
    // no one to answer.
    if (result.cancelled) {
        m_ctx.log.batch(entry, result);
        if (waited == Wait::Interrupted)
            answerInterrupted(result);
        return;
    }
    TokenWriter w(m_tds, server.serverName);
    w.batch(result);
    // The batch is logged before the reply is sent, so a failed send still leaves a log entry.
    m_ctx.log.batch(entry, result);
    send(w.take());
}

void Session::onRpc(const RequestMessage& m)
{
    const std::string body = stripAllHeaders(m.payload, "RPC");
    // Only for the log line: a request too short to name its procedure is still answered.
    std::string name = "RPC";
    ByteReader r(body, "RPC");
    if (r.remaining() >= 2) {
        const std::uint16_t len = r.u16();
        // A length of 0xFFFF means a numeric procedure id follows instead of a name. For example,
        // id 10 gives sp_executesql, and ids from 16 up are shown as "procedure N".
        if (len == 0xFFFF && r.remaining() >= 2) {
            static const char* const kIds[] = {"",
                                               "sp_cursor",
                                               "sp_cursoropen",
                                               "sp_cursorprepare",
                                               "sp_cursorexecute",
                                               "sp_cursorprepexec",
                                               "sp_cursorunprepare",
                                               "sp_cursorfetch",
                                               "sp_cursoroption",
                                               "sp_cursorclose",
                                               "sp_executesql",
                                               "sp_prepare",
                                               "sp_execute",
                                               "sp_prepexec",
                                               "sp_prepexecrpc",
                                               "sp_unprepare"};
            const std::uint16_t id = r.u16();
            name = id < std::size(kIds) ? kIds[id] : "procedure " + std::to_string(id);
        } else if (len <= 128 && r.remaining() >= std::size_t{len} * 2) {
            name = r.utf16(len);
        }
    }
    m_ctx.diagnostics.line("conn " + std::to_string(m_conn) +
                           ": RPC requests are not modelled; answered " + name + " with 2812");
    const BatchEntry entry{m_conn, m_login, m_settings.database, "RPC " + name};
    {
        std::lock_guard lock(m_ctx.state.mutex);
        // An RPC takes a batch number, but the drop and delay settings are not applied to it.
        ++m_ctx.state.batchesReceived;
    }
    const Shared server = shared();
    const Message refusal = serverMessage(server.generation, 2812, {name});
    TokenWriter w(m_tds, server.serverName);
    w.message(refusal);
    w.done(DoneKind::DoneProc, kDoneError, kCmdNone, 0);
    BatchResult refused;
    refused.items.emplace_back(refusal);
    m_ctx.log.batch(entry, refused);
    send(w.take());
}

void Session::onTransactionManager(const RequestMessage& m)
{
    const std::string body = stripAllHeaders(m.payload, "transaction manager request");
    ByteReader r(body, "transaction manager request");
    const std::uint16_t type = r.u16();
    const Shared server = shared();
    TokenWriter w(m_tds, server.serverName);
    // These are the request types handled here; any other type is rejected below.
    enum { kBegin = 5, kCommit = 7, kRollback = 8 };
    if (type == kBegin) {
        m_settings.tranCount = 1;
        // BEGIN sets the count to 1 without nesting. Each begin takes the next descriptor, so the
        // first one is 1.
        w.envChangeBinary(kEnvBeginTransaction, descriptor(++m_transactionId), {});
    } else if (type == kCommit || type == kRollback) {
        // Commit and rollback may carry "and begin a new one" after the transaction name.
        // Both are optional on the wire; their absence means "no".
        bool beginAgain = false;
        if (!r.atEnd()) {
            const std::size_t nameLen = r.u8();
            // The test is strictly greater so that a byte remains for the flag after the name. For
            // example, a name length of 0 with one byte left reads that byte as the flag.
            if (r.remaining() > nameLen * 2) {
                r.skip(nameLen * 2);
                beginAgain = r.u8() != 0;
            }
        }
        // Commit or rollback with no open transaction gets message 3902 or 3903 and an error DONE,
        // with no ENVCHANGE.
        if (m_settings.tranCount == 0) {
            w.message(serverMessage(server.generation, type == kCommit ? 3902 : 3903));
            w.done(DoneKind::Done, kDoneError, kCmdNone, 0);
            send(w.take());
            return;
        }
        // The ENVCHANGE carries the ending transaction's descriptor as its old value.
        w.envChangeBinary(type == kCommit ? kEnvCommitTransaction : kEnvRollbackTransaction, {},
                          descriptor(m_transactionId));
        m_settings.tranCount = 0;
        if (beginAgain) {
            m_settings.tranCount = 1;
            w.envChangeBinary(kEnvBeginTransaction, descriptor(++m_transactionId), {});
        }
    } else {
        throw ProtocolError("transaction manager request type " + std::to_string(type) +
                            " is not supported");
    }
    w.done(DoneKind::Done, kDoneFinal, kCmdNone, 0);
    send(w.take());
}

} // namespace testserver
