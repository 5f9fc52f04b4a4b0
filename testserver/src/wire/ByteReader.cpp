/*
 * Reads fixed-width integers, raw byte runs and UTF-16 text from a borrowed buffer. Every read
 * goes through take, which checks the count against what is left and throws before moving the
 * position, so a failed read leaves the reader where it was. at and slice make new readers over
 * the same bytes; slice also narrows the bounds and adds the field name to the label its errors
 * carry.
 */
#include "wire/ByteReader.h"

#include "base/Text.h"

namespace testserver {

ByteReader::ByteReader(std::string_view data, std::string what)
    : m_data(data), m_what(std::move(what))
{
}

void ByteReader::overrun(const std::string& wanted) const
{
    throw ProtocolError(m_what + " is cut short: " + wanted + " wanted at offset " +
                        std::to_string(m_pos) + " of " + std::to_string(m_data.size()));
}

std::string_view ByteReader::take(std::size_t n)
{
    // Comparing n with remaining() rather than computing m_pos + n cannot wrap for a huge n; on
    // failure overrun throws and m_pos stays put.
    if (n > remaining())
        overrun(std::to_string(n) + " bytes");
    const std::string_view out = m_data.substr(m_pos, n);
    m_pos += n;
    return out;
}

std::uint8_t ByteReader::u8()
{
    return static_cast<unsigned char>(take(1)[0]);
}

std::uint16_t ByteReader::u16()
{
    const std::string_view b = take(2);
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) |
                                      (static_cast<unsigned char>(b[1]) << 8));
}

std::uint32_t ByteReader::u32()
{
    const std::string_view b = take(4);
    std::uint32_t v = 0;
    // Walks from the last byte to the first, so the last byte ends up most significant: 01 00 00
    // 00 gives 1.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t ByteReader::u64()
{
    const std::string_view b = take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t ByteReader::u16be()
{
    const std::string_view b = take(2);
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[0]) << 8) |
                                      static_cast<unsigned char>(b[1]));
}

std::uint32_t ByteReader::u32be()
{
    const std::string_view b = take(4);
    std::uint32_t v = 0;
    for (char c : b)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::string_view ByteReader::bytes(std::size_t n)
{
    return take(n);
}

std::string ByteReader::utf16(std::size_t chars)
{
    // Dividing the remaining bytes instead of doubling chars keeps a huge count from wrapping;
    // with 5 bytes left, 3 characters throw and 2 take 4 bytes.
    if (chars > remaining() / 2)
        overrun(std::to_string(chars) + " UTF-16 characters");
    return utf16leToUtf8(take(chars * 2));
}

std::string_view ByteReader::rest()
{
    return take(remaining());
}

ByteReader ByteReader::at(std::size_t offset) const
{
    // An offset equal to the size is allowed and gives a reader already at its end.
    if (offset > m_data.size())
        throw ProtocolError(m_what + " is cut short: offset " + std::to_string(offset) +
                            " lies beyond its " + std::to_string(m_data.size()) + " bytes");
    ByteReader r(m_data, m_what);
    r.m_pos = offset;
    return r;
}

ByteReader ByteReader::slice(std::size_t offset, std::size_t length, std::string_view field) const
{
    // Tested in this order so size - offset cannot wrap; offset 10 and length 4 over 12 bytes fail
    // because 4 > 2.
    if (offset > m_data.size() || length > m_data.size() - offset)
        throw ProtocolError(m_what + " " + std::string(field) + " lies outside the message");
    return ByteReader(m_data.substr(offset, length), m_what + " " + std::string(field));
}

} // namespace testserver
