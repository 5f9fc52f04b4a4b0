// The reader under every request parser: fields come out in the byte order asked for, and a
// read past the end fails as a protocol error, naming the message, without moving on.

#include "wire/ByteReader.h"

#include <gtest/gtest.h>

using testserver::ByteReader;
using testserver::ProtocolError;

TEST(ByteReader, ReadsBothByteOrdersInSequence)
{
    const std::string data("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
                           "\x11\x12\x13\x14\x15",
                           21);
    ByteReader r(data);
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x0302);
    EXPECT_EQ(r.u16be(), 0x0405);
    EXPECT_EQ(r.u32(), 0x09080706u);
    EXPECT_EQ(r.u32be(), 0x0A0B0C0Du);
    EXPECT_EQ(r.u64(), 0x1514131211100F0Eull);
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, OverrunThrowsNamingTheMessageAndStaysPut)
{
    const std::string data("\x01\x02\x03", 3);
    ByteReader r(data, "LOGIN7");
    r.u16();
    try {
        r.u16();
        FAIL() << "read past the end";
    } catch (const ProtocolError& e) {
        EXPECT_STREQ(e.what(), "LOGIN7 is cut short: 2 bytes wanted at offset 2 of 3");
    }
    EXPECT_EQ(r.position(), 2u);
    EXPECT_EQ(r.u8(), 0x03);
    EXPECT_THROW(r.u8(), ProtocolError);
    EXPECT_THROW(ByteReader(data).utf16(2), ProtocolError);
}

TEST(ByteReader, SlicesStayInsideTheData)
{
    const std::string data("x\0y\0z\0", 6);
    const ByteReader r(data, "LOGIN7");
    EXPECT_EQ(r.slice(2, 4, "user name").utf16(2), "yz");
    EXPECT_EQ(r.slice(6, 0, "user name").remaining(), 0u);
    // An offset near the top of size_t must not wrap around the check.
    for (const auto& [offset, length] :
         {std::pair<std::size_t, std::size_t>{4, 4}, {7, 0}, {SIZE_MAX, 2}, {2, SIZE_MAX}}) {
        try {
            r.slice(offset, length, "user name");
            ADD_FAILURE() << offset << "+" << length << " accepted";
        } catch (const ProtocolError& e) {
            EXPECT_STREQ(e.what(), "LOGIN7 user name lies outside the message");
        }
    }
    // A slice reports overruns against its own bounds.
    ByteReader inner = r.slice(0, 2, "user name");
    inner.u16();
    EXPECT_THROW(inner.u8(), ProtocolError);
    EXPECT_THROW(r.at(7), ProtocolError);
}
