/*
 * Parses the 8-byte packet header, joins a request's packets into one message through
 * MessageAssembler, and splits an outgoing payload into packets. MessageAssembler keeps a single
 * message in progress. The first packet fixes its type and first status, and later packets append
 * until one carries end-of-message. An attention packet may cut in at any point and discards the
 * message in progress.
 */
#include "wire/Framing.h"

#include "wire/ByteReader.h"

#include <cstdio>

namespace testserver {

PacketHeader parseHeader(const unsigned char* b)
{
    ByteReader r(std::string_view(reinterpret_cast<const char*>(b), kHeaderSize), "packet header");
    PacketHeader h;
    h.type = r.u8();
    h.status = r.u8();
    // Length and spid are big-endian in the header, unlike most of TDS, and the length counts the
    // 8 header bytes too.
    h.length = r.u16be();
    h.spid = r.u16be();
    h.packetId = r.u8();
    h.window = r.u8();
    if (h.length < kHeaderSize)
        throw ProtocolError("packet length " + std::to_string(h.length) +
                            " is shorter than its header");
    if (h.length > kMaxPacketSize)
        throw ProtocolError("packet length " + std::to_string(h.length) + " exceeds " +
                            std::to_string(kMaxPacketSize));
    return h;
}

std::size_t maxMessageSize(std::uint8_t type)
{
    switch (type) {
    case kPrelogin:
        return 4096;
    case kLogin7:
        return 128 * 1024 - 1;
    case kSqlBatch:
        return 1024 * 1024;
    case kRpc:
        return 1024 * 1024;
    case kAttention:
        // Attention carries no payload; add returns it before the size bound is checked, so this 0
        // is never applied to it.
        return 0;
    case kTransactionManager:
        return 4096;
    default:
        return 0;
    }
}

std::string packetTypeName(std::uint8_t type)
{
    switch (type) {
    case kSqlBatch:
        return "SQL batch";
    case kPreTds7Login:
        return "pre-7.0 login";
    case kRpc:
        return "RPC";
    case kTabularResult:
        return "tabular result";
    case kAttention:
        return "attention";
    case kBulkLoad:
        return "bulk load";
    case kTransactionManager:
        return "transaction manager";
    case kLogin7:
        return "LOGIN7";
    case kSspi:
        return "SSPI";
    case kPrelogin:
        return "PRELOGIN";
    default: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "type 0x%02X", type);
        return buf;
    }
    }
}

std::optional<RequestMessage> MessageAssembler::add(const PacketHeader& h, std::string_view payload)
{
    const bool accepted = h.type == kPrelogin || h.type == kLogin7 || h.type == kSqlBatch ||
                          h.type == kRpc || h.type == kAttention || h.type == kTransactionManager;
    if (!accepted)
        throw ProtocolError("unsupported packet " + packetTypeName(h.type));
    // Only an attention may arrive between the packets of another message.
    if (m_active && h.type != m_current.type && h.type != kAttention)
        throw ProtocolError(packetTypeName(h.type) + " packet inside a " +
                            packetTypeName(m_current.type) + " message");
    if (h.type == kAttention) {
        // An attention may interrupt a half-sent request; the request is abandoned.
        if (!payload.empty())
            throw ProtocolError("attention packet carries " + std::to_string(payload.size()) +
                                " bytes of data");
        m_active = false;
        m_current = {};
        return RequestMessage{kAttention, h.status, {}};
    }
    if (!m_active) {
        m_active = true;
        m_current = {};
        m_current.type = h.type;
        // Only the first packet's status is kept in the message; later packets contribute their
        // payload alone.
        m_current.firstStatus = h.status;
    }
    // Checked before appending, so the bound holds for the whole message; here h.type equals
    // m_current.type.
    if (m_current.payload.size() + payload.size() > maxMessageSize(h.type))
        throw ProtocolError(packetTypeName(h.type) + " message exceeds " +
                            std::to_string(maxMessageSize(h.type)) + " bytes");
    m_current.payload.append(payload);
    if (!(h.status & kEndOfMessage))
        return std::nullopt;
    m_active = false;
    // A message whose final packet has the ignore bit is dropped entirely, including the packets
    // received before it.
    if (h.status & kIgnore) {
        m_current = {};
        return std::nullopt;
    }
    return std::move(m_current);
}

std::string framePackets(std::uint8_t type, std::string_view payload, std::size_t packetSize,
                         std::uint16_t spid)
{
    // packetSize must exceed kHeaderSize, because chunk is both the divisor below and the step of
    // the loop.
    const std::size_t chunk = packetSize - kHeaderSize;
    std::string out;
    out.reserve(payload.size() + (payload.size() / chunk + 1) * kHeaderSize);
    std::size_t pos = 0;
    std::uint8_t id = 1;
    // A do-while, so that an empty payload still yields one header-only packet marked
    // end-of-message. For example, 5000 bytes at packetSize 4096 give a 4096-byte packet with
    // status 0 and id 1, then a 920-byte packet with end-of-message and id 2.
    do {
        const std::size_t n = std::min(chunk, payload.size() - pos);
        const bool last = pos + n == payload.size();
        const std::size_t len = n + kHeaderSize;
        out += static_cast<char>(type);
        out += static_cast<char>(last ? kEndOfMessage : 0);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(len & 0xFF);
        out += static_cast<char>(spid >> 8);
        out += static_cast<char>(spid & 0xFF);
        // The id is a uint8_t and wraps to 0 after 255.
        out += static_cast<char>(id++);
        // The window byte is always written as zero.
        out += '\0';
        out.append(payload.substr(pos, n));
        pos += n;
    } while (pos < payload.size());
    return out;
}

} // namespace testserver
