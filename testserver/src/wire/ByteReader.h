#pragma once
// Bounds-checked reading of a request's bytes: the counterpart of ByteWriter. Every read
// that would pass the end throws ProtocolError naming the message and the position, and
// leaves the reader where it was, so the parsers of PRELOGIN, LOGIN7 and the requests of a
// session need no bound checks of their own. Used by the framing, the handshake and the
// session.

#include "base/ProtocolError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace testserver {

class ByteReader {
public:
    // `what` names the bytes in errors ("LOGIN7", "SQL batch"); the reader does not own
    // `data`, which must outlive it.
    explicit ByteReader(std::string_view data, std::string what = "message");

    // Little-endian, as TDS writes nearly everything.
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // Big-endian, as the packet header and PRELOGIN write their fields.
    std::uint16_t u16be();
    std::uint32_t u32be();

    std::string_view bytes(std::size_t n);
    void skip(std::size_t n) { bytes(n); }
    // `chars` UTF-16LE code units, as UTF-8.
    std::string utf16(std::size_t chars);
    // Everything not yet read.
    std::string_view rest();

    // A reader over the same data positioned at `offset` (from the start of the data).
    ByteReader at(std::size_t offset) const;
    // A reader over `length` bytes at `offset`; throws "<field> lies outside the message"
    // when they do not lie wholly inside the data.
    ByteReader slice(std::size_t offset, std::size_t length, std::string_view field) const;

    std::size_t position() const { return m_pos; }
    std::size_t size() const { return m_data.size(); }
    std::size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    std::string_view take(std::size_t n);
    [[noreturn]] void overrun(const std::string& wanted) const;

    std::string_view m_data;
    std::size_t m_pos = 0;
    std::string m_what;
};

} // namespace testserver
