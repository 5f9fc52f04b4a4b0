#pragma once
// One client connection from PRELOGIN to close: reads requests, runs them, writes answers.
// Its progress is an explicit state; anything out of place for the state, or malformed,
// closes this connection with one line on stderr and never touches the others. Run by the
// server on a thread of its own.

#include "engine/Executor.h"
#include "model/Catalogue.h"
#include "server/BatchLog.h"
#include "server/ServerState.h"
#include "wire/Channel.h"
#include "wire/Encryption.h"
#include "wire/Framing.h"
#include "wire/Socket.h"
#include "wire/Tls.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace testserver {

struct SessionLimits {
    int loginTimeoutMs = 60'000;  // from accept to a completed login
    int idleTimeoutMs = 600'000;  // between two requests
    int packetTimeoutMs = 30'000; // for the rest of a packet once it started
    std::int64_t maxRequests = 100'000;
};

struct SessionContext {
    ServerState& state;
    BatchLog& log;
    Diagnostics& diagnostics;
    SessionLimits limits;
    const TlsContext* tls = nullptr; // null: the server has no certificate
};

enum class SessionState { AwaitingPrelogin, TlsHandshake, AwaitingLogin, LoggedIn, Closed };

// The session id a connection holds for its life: the lowest free one, given back when the
// connection ends, so that live connections never share one.
class SessionIdLease {
public:
    explicit SessionIdLease(ServerState& state);
    ~SessionIdLease();
    SessionIdLease(const SessionIdLease&) = delete;
    SessionIdLease& operator=(const SessionIdLease&) = delete;

    int id() const { return m_id; }

private:
    ServerState& m_state;
    int m_id;
};

class Session {
public:
    Session(int fd, int connectionId, SessionContext& context);
    void run();

private:
    enum class Read { Message, Timeout, Closed };
    Read readMessage(int timeoutMs, RequestMessage& out);
    void close(const std::string& reason);
    void send(std::string payload, std::uint8_t type = kTabularResult);

    // What the session reads of the shared state outside a batch, copied under the lock.
    // None of it changes after the start; the lock keeps the read whole all the same while a
    // batch on another connection changes the catalogue beside it.
    struct Shared {
        std::string serverName;
        std::string instanceName;
        Generation generation;
        EncryptionSetting encryption = EncryptionSetting::None;
        Faults faults;
    };
    Shared shared() const;
    void onPrelogin(const RequestMessage& m);
    void onTlsHandshake(const RequestMessage& m);
    void onLogin(const RequestMessage& m);
    void onSqlBatch(const RequestMessage& m);
    void onRpc(const RequestMessage& m);
    void onTransactionManager(const RequestMessage& m);
    void sendAttentionAck();
    // Answers a request that an ATTENTION interrupted, as real servers do: first the reply to
    // the request itself (what it produced before the interruption, then a DONE marking the
    // interrupted statement as failed), then the acknowledgement in a message of its own.
    void answerInterrupted(const BatchResult& partial);
    std::string stripAllHeaders(const std::string& payload, const char* what) const;
    // Waits out a fault delay while watching for an ATTENTION; anything else the client
    // sends meanwhile is out of order and ends the connection.
    enum class Wait { Elapsed, Interrupted, Closed };
    Wait waitWatchingForAttention(double seconds);

    Socket m_socket;
    Channel m_channel;
    int m_conn;
    SessionIdLease m_sessionId;
    std::uint16_t m_spid; // the session id as packet headers carry it
    SessionContext& m_ctx;
    SessionState m_state = SessionState::AwaitingPrelogin;
    MessageAssembler m_assembler;
    std::unique_ptr<TlsEngine> m_handshake; // while the TLS handshake runs
    int m_handshakeMessages = 0;
    TlsScope m_tlsScope = TlsScope::None;
    std::uint32_t m_tds = 0;
    std::size_t m_packetSize = kDefaultPacketSize;
    SessionSettings m_settings;
    std::string m_login;
    std::int64_t m_requests = 0;
    std::uint64_t m_transactionId = 0;
};

} // namespace testserver
