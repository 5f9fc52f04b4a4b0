/*
 * Carries the session's bytes either straight over the socket or, after startTls, through a TLS
 * engine. readExact serves reads from a buffer of decrypted bytes and refills it through
 * readRecord, one whole record at a time. writeAll encrypts and flushes whatever the engine
 * produced. stopTls returns to plain bytes and refuses when decrypted bytes remain unread, since
 * they would otherwise be lost.
 */
#include "wire/Channel.h"

#include <algorithm>
#include <cstring>

namespace testserver {

namespace {

// Records that carry no data (alerts, TLS 1.3 key updates) are allowed, but not without end.
constexpr int kMaxRecordsWithoutData = 32;

} // namespace

void Channel::startTls(std::unique_ptr<TlsEngine> engine)
{
    m_tls = std::move(engine);
    // Starts with an empty buffer so that reads come only from records of this engine.
    m_plain.clear();
    m_plainPos = 0;
}

void Channel::stopTls()
{
    if (m_plainPos < m_plain.size())
        throw ProtocolError("client encrypted " + std::to_string(m_plain.size() - m_plainPos) +
                            " bytes more than its first LOGIN7 packet");
    m_tls.reset();
    m_plain.clear();
    m_plainPos = 0;
}

IoResult Channel::readRecord(int timeoutMs)
{
    unsigned char header[kTlsRecordHeader];
    // Only the first byte waits for the caller's timeout; once a record has begun, its remaining
    // header and body must arrive within m_recordTimeoutMs.
    IoResult r = m_socket.readExact(header, 1, timeoutMs);
    if (r != IoResult::Ok)
        return r;
    r = m_socket.readExact(header + 1, kTlsRecordHeader - 1, m_recordTimeoutMs);
    std::string record;
    if (r == IoResult::Ok) {
        const std::size_t body = tlsRecordBodyLength(header);
        record.assign(reinterpret_cast<const char*>(header), kTlsRecordHeader);
        record.resize(kTlsRecordHeader + body);
        r = m_socket.readExact(record.data() + kTlsRecordHeader, body, m_recordTimeoutMs);
    }
    // Once the first byte has arrived, a close or a stall means a broken record rather than an
    // idle connection, so it throws instead of returning.
    if (r == IoResult::Closed)
        throw ProtocolError("connection ended inside a TLS record");
    if (r == IoResult::Timeout)
        throw ProtocolError("stalled inside a TLS record");
    // Drops the bytes already read before appending, so the buffer holds only unread plaintext.
    m_plain.erase(0, m_plainPos);
    m_plainPos = 0;
    m_plain += m_tls->decrypt(record);
    // A key update asks for an answer of its own.
    if (const std::string answer = m_tls->takeOutgoing(); !answer.empty())
        if (!m_socket.writeAll(answer))
            return IoResult::Closed;
    return IoResult::Ok;
}

IoResult Channel::readExact(void* buf, std::size_t n, int timeoutMs)
{
    if (!m_tls)
        return m_socket.readExact(buf, n, timeoutMs);
    auto* out = static_cast<char*>(buf);
    std::size_t got = 0;
    // Counts records in a row that yielded no plaintext; it is reset whenever bytes are copied
    // out.
    int empty = 0;
    while (got < n) {
        if (m_plainPos < m_plain.size()) {
            const std::size_t k = std::min(n - got, m_plain.size() - m_plainPos);
            std::memcpy(out + got, m_plain.data() + m_plainPos, k);
            m_plainPos += k;
            got += k;
            empty = 0;
            continue;
        }
        // With the buffer empty and the engine reporting the peer closed, no further data can
        // come.
        if (m_tls->peerClosed())
            return IoResult::Closed;
        if (++empty > kMaxRecordsWithoutData)
            throw ProtocolError(std::to_string(kMaxRecordsWithoutData) +
                                " TLS records in a row without data");
        const IoResult r = readRecord(timeoutMs);
        if (r != IoResult::Ok)
            return r;
    }
    return IoResult::Ok;
}

IoResult Channel::waitReadable(int timeoutMs)
{
    // Decrypted bytes already buffered count as readable even when the socket has nothing new.
    if (m_tls && m_plainPos < m_plain.size())
        return IoResult::Ok;
    return m_socket.waitReadable(timeoutMs);
}

bool Channel::writeAll(std::string_view data)
{
    if (!m_tls)
        return m_socket.writeAll(data);
    // The engine queues the encrypted records, and takeOutgoing hands them to the socket in one
    // write.
    m_tls->encrypt(data);
    return m_socket.writeAll(m_tls->takeOutgoing());
}

} // namespace testserver
