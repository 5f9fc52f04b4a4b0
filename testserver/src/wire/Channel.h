#pragma once
// The connection's byte stream as the session reads and writes it: plain over the socket, or
// through TLS once the handshake is done. Over TLS it reads one whole record at a time, never
// more, so that the bytes after the last encrypted record stay on the socket: a client whose
// login alone is encrypted switches back to plain TDS right after its first LOGIN7 packet.
// Every record is bounded in size and in time. Used by the session.

#include "wire/Socket.h"
#include "wire/Tls.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace testserver {

class Channel {
public:
    // recordTimeoutMs bounds the rest of a TLS record once its first byte arrived.
    Channel(Socket& socket, int recordTimeoutMs)
        : m_socket(socket), m_recordTimeoutMs(recordTimeoutMs)
    {
    }

    // As Socket::readExact. Over TLS, a record that is malformed, too long, cut short or does
    // not decrypt throws ProtocolError.
    IoResult readExact(void* buf, std::size_t n, int timeoutMs);
    IoResult waitReadable(int timeoutMs);
    bool writeAll(std::string_view data);

    // From now on everything travels in TLS over the engine, whose handshake is complete.
    void startTls(std::unique_ptr<TlsEngine> engine);
    // Back to plain bytes. Throws ProtocolError when the client encrypted more than was read.
    void stopTls();
    bool secure() const { return m_tls != nullptr; }
    std::string tlsVersion() const { return m_tls ? m_tls->protocolVersion() : std::string(); }

private:
    IoResult readRecord(int timeoutMs);

    Socket& m_socket;
    int m_recordTimeoutMs;
    std::unique_ptr<TlsEngine> m_tls;
    std::string m_plain; // decrypted and not yet read
    std::size_t m_plainPos = 0;
};

} // namespace testserver
