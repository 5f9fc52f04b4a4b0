#pragma once
// TLS for the test server over OpenSSL, with memory buffers in place of a socket: the session
// hands an engine the bytes the client sent (during the handshake the payloads of PRELOGIN
// packets, afterwards whole TLS records read from the socket) and sends on whatever the engine
// produced. The context holds the certificate and key, made in memory at start or read from
// PEM files, and is shared by every connection. Knows nothing of TDS or sockets.

#include "base/ProtocolError.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

namespace testserver {

// A certificate with its private key, both PEM.
struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;

    // A new self-signed certificate for `commonName` that also names "localhost" and 127.0.0.1,
    // valid from an hour ago for a year, with a P-256 key made in memory.
    static TlsIdentity selfSigned(const std::string& commonName);
    // Throws std::runtime_error when a file cannot be read.
    static TlsIdentity fromFiles(const std::string& certificatePath, const std::string& keyPath);
};

// The server's side of TLS 1.2 and 1.3. Throws std::runtime_error when the certificate or the
// key is unusable or they do not belong together.
class TlsContext {
public:
    explicit TlsContext(const TlsIdentity& identity);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    const std::string& certificatePem() const { return m_certificatePem; }
    ssl_ctx_st* native() const { return m_ctx; }

private:
    ssl_ctx_st* m_ctx = nullptr;
    std::string m_certificatePem;
};

// The largest TLS record a peer may send: 2^14 bytes of data plus the most that any cipher adds.
constexpr std::size_t kMaxTlsRecordBody = 16384 + 2048;
constexpr std::size_t kTlsRecordHeader = 5;

// The length of the record body that a 5-byte record header announces. Throws ProtocolError
// for bytes that are not a TLS record header or announce more than kMaxTlsRecordBody.
std::size_t tlsRecordBodyLength(const unsigned char* header);

// Checks that `payload`, the data of one message, is a sequence of whole TLS records: a
// handshake flight that a client split across messages, or bytes that merely start like a
// record, would leave both sides waiting. Throws ProtocolError naming `where`.
void checkWholeTlsRecords(std::string_view payload, const std::string& where);

enum class TlsVersion { Tls12, Tls13 };

// One connection's TLS state, server side.
class TlsEngine {
public:
    // `highest` caps the version the engine agrees to.
    explicit TlsEngine(const TlsContext& context, TlsVersion highest = TlsVersion::Tls13);
    ~TlsEngine();
    TlsEngine(const TlsEngine&) = delete;
    TlsEngine& operator=(const TlsEngine&) = delete;

    // Feeds bytes of the client's handshake; returns true once the handshake is complete. The
    // answer to send is in takeOutgoing(). Throws ProtocolError when the handshake fails.
    bool handshake(std::string_view fromClient);
    bool established() const { return m_established; }

    // After the handshake: decrypts whole records and returns their data. Throws ProtocolError
    // for a record that does not decrypt. A close_notify from the client sets peerClosed().
    std::string decrypt(std::string_view records);
    bool peerClosed() const { return m_peerClosed; }
    // Encrypts data into records, to be sent with takeOutgoing().
    void encrypt(std::string_view data);
    // Everything the engine produced for the client since the last call.
    std::string takeOutgoing();

    std::string protocolVersion() const; // "TLSv1.2", "TLSv1.3"

private:
    ssl_st* m_ssl = nullptr;
    bio_st* m_in = nullptr;  // owned by m_ssl
    bio_st* m_out = nullptr; // owned by m_ssl
    bool m_established = false;
    bool m_peerClosed = false;
};

} // namespace testserver
