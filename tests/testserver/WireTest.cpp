// Hostile bytes on the wire: each malformed or oversized request closes only its own
// connection, with one line on the server's stderr, while other clients carry on.

#include "rows/RowName.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"
#include "testserver/TlsClient.h"
#include "wire/ByteReader.h"

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds one TDS packet: an 8-byte header (type, a status byte whose bit 0 marks the last packet
// of a message, a big-endian length, then the fixed bytes 0 0 1 0) followed by the payload. The
// length counts the header, so a 3-byte payload gives 11. lengthOverride writes any other length
// without changing the payload, so a header can lie about its size.
std::string packet(std::uint8_t type, const std::string& payload, bool last = true,
                   int lengthOverride = -1)
{
    const std::size_t len =
        lengthOverride >= 0 ? static_cast<std::size_t>(lengthOverride) : payload.size() + 8;
    std::string p;
    p += static_cast<char>(type);
    p += static_cast<char>(last ? 1 : 0);
    // The header length is big-endian: 0x0123 is sent as 0x01 then 0x23. Only the low 16 bits
    // survive, so the 0xFFFF override is the largest length that can be written.
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p += std::string("\0\0\1\0", 4);
    return p + payload;
}

// Writes v little-endian, low byte first, into bytes that must already exist. s is never grown, so
// every caller sizes the string first.
void put16(std::string& s, std::size_t at, std::size_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Little-endian 32-bit write as two 16-bit halves: 0x74000004 becomes 04 00 00 74.
void put32(std::string& s, std::size_t at, std::uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// Widens each ASCII byte to a UTF-16LE code unit by adding a zero high byte, so "sa" becomes 4
// bytes.
std::string ucs2(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A LOGIN7 for sa with an empty password; `edit` may spoil it afterwards.
std::string login7(std::uint32_t version, const std::function<void(std::string&)>& edit = {})
{
    // The fixed part is 94 zero bytes, so every field not set below stays zero. Variable data is
    // appended after byte 94 and located by offset/length pairs, with lengths counted in
    // characters.
    std::string p(94, '\0');
    put32(p, 4, version);
    // Offset 4 holds the TDS version the client asks for; offset 8 holds the packet size it
    // requests.
    put32(p, 8, 4096);
    const std::string user = ucs2("sa"), app = ucs2("wiretest");
    put16(p, 36, 94); // host name: none
    put16(p, 40, 94);
    put16(p, 42, 2);
    // The application name starts after the 4 bytes of "sa", at 98, and is 8 characters long.
    put16(p, 48, 94 + user.size());
    put16(p, 50, 8);
    // Each remaining offset points at the end of the data, 94 + 4 + 16 = 114. Their lengths stay
    // zero from the initial fill, so these fields are empty but still inside the message.
    for (std::size_t at : {44u, 52u, 56u, 60u, 64u, 68u, 78u, 82u, 86u})
        put16(p, at, 94 + user.size() + app.size());
    p += user + app;
    // The total length is written last, once the variable data is appended: 114 here. The edit
    // hook runs afterwards, so a case can corrupt this field or any other without it being
    // recomputed.
    put32(p, 0, static_cast<std::uint32_t>(p.size()));
    if (edit)
        edit(p);
    return p;
}

// A bare TCP client on loopback that sends exactly the bytes a case builds. Unlike the probe
// connection, it can stop halfway through a packet or send something no driver would.
class Raw {
public:
    explicit Raw(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }
    // Closing the socket on destruction ends the connection when a test returns, including after a
    // failed ASSERT.
    ~Raw() { ::close(m_fd); }

    void send(const std::string& bytes)
    {
        // The server may close while we still write; that is what some cases expect.
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Reads one whole response message; empty when the server closed instead.
    std::string readMessage()
    {
        std::string all;
        for (;;) {
            // A header shorter than 8 bytes means the server closed or went quiet for 5 seconds.
            // The whole message is then reported as empty, even if earlier packets of it had
            // already arrived.
            std::string h = readExact(8);
            if (h.size() < 8)
                return {};
            // The header length includes its own 8 bytes, so len - 8 payload bytes follow. The
            // payloads of consecutive packets are concatenated until one has status bit 0 set.
            const std::size_t len =
                (static_cast<unsigned char>(h[2]) << 8) | static_cast<unsigned char>(h[3]);
            all += readExact(len - 8);
            if (h[1] & 1)
                return all;
        }
    }

    // True when the server closes the connection within the time given.
    bool closedByServer(int timeoutMs = 5000)
    {
        // Data that arrives first is read and thrown away, because only the end of the stream is
        // of interest. A recv of 0, or an error, counts as the server closing. A poll that times
        // out or fails counts as the connection staying open. The timeout restarts with each read,
        // so a server that keeps sending can make this wait longer than timeoutMs.
        char buf[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }

private:
    // Returns fewer than n bytes, possibly none, if the peer closes or nothing arrives for 5
    // seconds. Callers detect the end of a stream by checking the size.
    std::string readExact(std::size_t n)
    {
        std::string out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return out;
            char buf[4096];
            // Never asks for more than is still missing, so bytes of the next packet stay in the
            // socket for the next call.
            const ssize_t r = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                return out;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }

    int m_fd = -1;
};

using rows::PrintTo;

// How far the connection gets with encryption before the bytes of a case.
enum class TlsStep {
    None,        // the catalogue's default for its generation, nothing sent
    Offered,     // a server with a certificate agreed to encrypt the login; handshake next
    Established, // a server forcing encryption finished the handshake; all is in TLS now
    Forced,      // a server forcing encryption, nothing sent
};

// One hostile input: how far to take the connection first (loginFirst and tls), the bytes to send,
// and a piece of text that the server's single stderr line must contain.
struct MalformedCase {
    const char* name;
    std::uint32_t loginFirst; // TDS version to log in with first; 0: send at once
    std::function<std::string()> bytes;
    const char* reason; // part of the server's log line
    TlsStep tls = TlsStep::None;
};

// A PRELOGIN with the client's version and its ENCRYPTION value.
std::string prelogin(std::uint8_t encryption)
{
    // An option table of 11 bytes, then 6 version bytes, so the ENCRYPTION value appended last is
    // byte 17 of the payload.
    std::string p("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11);
    p += std::string("\x0B\x00\x00\x00\x00\x00", 6);
    return p + static_cast<char>(encryption);
}

// A PRELOGIN of a client that cannot encrypt and names an instance: `instance` is the INSTOPT
// option's bytes, its terminator included where the client sends one.
std::string preloginNaming(const std::string& instance)
{
    // The instance length goes into the option table big-endian, for example 300 as 0x01 0x2C.
    // After the table, 6 version bytes and the encryption byte, the instance bytes start at byte
    // 23.
    std::string p("\x00\x00\x10\x00\x06\x01\x00\x16\x00\x01\x02\x00\x17", 13);
    p += static_cast<char>(instance.size() >> 8);
    p += static_cast<char>(instance.size() & 0xFF);
    p += '\xFF';
    p += std::string("\x0B\x00\x00\x00\x00\x00", 6);
    p += '\x02'; // ENCRYPT_NOT_SUP
    return p + instance;
}

// The first byte of an option of a PRELOGIN answer; -1 when it has none.
int optionOf(const std::string& answer, std::uint8_t token)
{
    // Walks 5-byte table entries (token, big-endian offset, length) until the 0xFF terminator or
    // the end of the answer. Only the first byte at the matching entry's offset is returned. For
    // example, an entry with offset 0x0011 yields answer[17]. An entry whose offset lies beyond
    // the answer is passed over instead of read.
    for (std::size_t i = 0; i + 5 <= answer.size() && answer[i] != '\xFF'; i += 5) {
        const std::size_t offset = (static_cast<unsigned char>(answer[i + 1]) << 8) |
                                   static_cast<unsigned char>(answer[i + 2]);
        if (static_cast<std::uint8_t>(answer[i]) == token && offset < answer.size())
            return static_cast<unsigned char>(answer[offset]);
    }
    return -1;
}

int encryptionOf(const std::string& answer)
{
    return optionOf(answer, 0x01);
}

// Given no bytes from a server, the client's first flight is what take() returns. A case wraps it
// in a LOGIN7 packet in place of a PRELOGIN packet.
std::string clientHello()
{
    TlsClient client;
    client.step({});
    return client.take();
}

std::string sqlText(const std::string& ascii)
{
    return ucs2(ascii);
}

// ALL_HEADERS holding one 18-byte header. The layout is total length 22 at 0, header length 18 at
// 4, header type 2 at 8, then eight zero bytes, then a 32-bit count of 1 at offset 18: 4 + 4 + 2 +
// 8 + 4 = 22. The cases that corrupt it overwrite the total at 0 or the header length at 4.
std::string allHeaders()
{
    std::string h(22, '\0');
    put32(h, 0, 22);
    put32(h, 4, 18);
    put16(h, 8, 2);
    put32(h, 18, 1);
    return h;
}

} // namespace

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, ClosesOnlyItsOwnConnectionWithOneLogLine)
{
    const MalformedCase& c = GetParam();
    // A 2012 server speaks 7.4 and so reads ALL_HEADERS; the 2000 demo speaks 7.1.
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("demo"));
    // A login at 7.2 or above, or any TLS step, needs a catalogue whose version is 11.0 instead of
    // the demo's own.
    if (c.loginFirst >= 0x72000000 || c.tls != TlsStep::None)
        catalogue["version"] = "11.0.7001.0";
    if (c.tls != TlsStep::None)
        catalogue["encryption"] = c.tls == TlsStep::Offered ? "login" : "forced";
    TestServer server(catalogue.dump());
    // The bystander logs in before the hostile connection opens. The last check then shows that an
    // existing session outlives the other connection's failure.
    probe::Connection bystander;
    ASSERT_EQ(bystander.connect(probe::connectionString(server.port(), "sa", "")),
              probe::Rc::Success);

    Raw raw(server.port());
    if (c.tls == TlsStep::Offered || c.tls == TlsStep::Established) {
        // The server must echo the ENCRYPTION value the client asked for. If it did not, the later
        // steps would not reach the state that the case's reason describes.
        const std::uint8_t wish = c.tls == TlsStep::Offered ? 0x00 : 0x01; // OFF, ON
        raw.send(packet(0x12, prelogin(wish)));
        ASSERT_EQ(encryptionOf(raw.readMessage()), wish);
    }
    if (c.tls == TlsStep::Established) {
        TlsClient client;
        std::string fromServer;
        // Each TLS flight travels inside a PRELOGIN packet. step returns true once the handshake
        // is complete, and more than four rounds fails the test instead of looping forever.
        for (int flight = 0; !client.step(fromServer); ++flight) {
            ASSERT_LT(flight, 4) << "handshake does not end";
            raw.send(packet(0x12, client.take()));
            fromServer = raw.readMessage();
        }
    }
    if (c.loginFirst) {
        raw.send(packet(0x10, login7(c.loginFirst)));
        // A login must be answered before the case's bytes are sent, so a case with loginFirst
        // tests a session that was already accepted.
        ASSERT_FALSE(raw.readMessage().empty()) << "login answered";
    }
    raw.send(c.bytes());
    EXPECT_TRUE(raw.closedByServer());

    const std::string err = server.errorOutput();
    // Exactly one newline means one log line for the closed connection and nothing from the
    // bystander.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("closing: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // The 10 rows come from the demo catalogue's sysdatabases. They show that the bystander can
    // still run queries after the other connection was closed.
    EXPECT_EQ(bystander.column("select name from sysdatabases ").size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, Malformed,
    testing::Values(
        MalformedCase{"LengthShorterThanHeader", 0, [] { return packet(0x12, "", true, 4); },
                      "shorter than its header"},
        MalformedCase{"LengthOverMaximum", 0,
                      [] { return packet(0x12, std::string(100, 'x'), true, 0xFFFF); },
                      "exceeds 32767"},
        MalformedCase{"UnsupportedPacketType", 0, [] { return packet(0x07, "abc"); },
                      "unsupported packet bulk load"},
        MalformedCase{"BatchBeforeLogin", 0, [] { return packet(0x01, sqlText("select 1")); },
                      "SQL batch before PRELOGIN"},
        MalformedCase{"PreloginWithoutTerminator", 0,
                      [] { return packet(0x12, std::string("\x00\x00\x05\x00\x00", 5)); },
                      "no terminator"},
        MalformedCase{"PreloginOptionOutside", 0,
                      [] { return packet(0x12, std::string("\x01\x01\x00\x00\x01\xFF", 6)); },
                      "lies outside the message"},
        MalformedCase{"LoginShorterThanFixedPart", 0,
                      [] { return packet(0x10, std::string(40, '\0')); },
                      "shorter than its fixed part"},
        MalformedCase{"LoginLengthFieldTooLarge", 0,
                      [] {
                          // The length field claims 10 more bytes than the LOGIN7 payload holds.
                          return packet(0x10, login7(0x74000004, [](std::string& p) {
                                            put32(p, 0, static_cast<std::uint32_t>(p.size() + 10));
                                        }));
                      },
                      "does not match"},
        MalformedCase{"LoginNameOutsideMessage", 0,
                      [] {
                          // Puts the user name's offset at 60000, far beyond the 114-byte message.
                          return packet(0x10, login7(0x74000004,
                                                     [](std::string& p) { put16(p, 40, 60000); }));
                      },
                      "user name lies outside the message"},
        MalformedCase{"LoginNameTooLong", 0,
                      [] {
                          // Sets the user name length to 5000 characters while the offset stays
                          // valid.
                          return packet(
                              0x10, login7(0x74000004, [](std::string& p) { put16(p, 42, 5000); }));
                      },
                      "user name is 5000 characters long"},
        MalformedCase{"LoginOverItsBound", 0,
                      [] {
                          // Five packets of 32000 bytes, none marked last, make 160000 bytes, more
                          // than the 131071 allowed for LOGIN7. The server must give up before the
                          // message ends.
                          std::string s;
                          for (int i = 0; i < 5; ++i)
                              s += packet(0x10, std::string(32000, 'x'), false);
                          return s;
                      },
                      "LOGIN7 message exceeds 131071 bytes"},
        MalformedCase{"Tds70Login", 0, [] { return packet(0x10, login7(0x70000000)); },
                      "older than 7.1"},
        MalformedCase{"BadAllHeadersLength", 0x74000004,
                      [] {
                          // The total length claims 65535 bytes while the whole payload is 22 +
                          // 16.
                          std::string h = allHeaders();
                          put32(h, 0, 0xFFFF);
                          return packet(0x01, h + sqlText("select 1"));
                      },
                      "ALL_HEADERS length 65535"},
        MalformedCase{"BadHeaderInsideAllHeaders", 0x72090002,
                      [] {
                          // A header length of 2 is smaller than the header's own length and type
                          // fields. The 7.2 login makes the server expect ALL_HEADERS.
                          std::string h = allHeaders();
                          put32(h, 4, 2);
                          return packet(0x01, h + sqlText("select 1"));
                      },
                      "header length 2"},
        MalformedCase{"OddBatchText", 0x71000001, [] { return packet(0x01, "abc"); },
                      "odd number of bytes"},
        MalformedCase{"BatchOverItsBound", 0x71000001,
                      [] {
                          // 34 × 32000 = 1088000 bytes, just over the 1048576 bound. 33 packets
                          // would still fit.
                          std::string s;
                          for (int i = 0; i < 34; ++i)
                              s += packet(0x01, std::string(32000, 'x'), false);
                          return s;
                      },
                      "SQL batch message exceeds 1048576 bytes"},
        MalformedCase{"TypeChangesInsideMessage", 0x71000001,
                      [] { return packet(0x01, sqlText("select"), false) + packet(0x03, "xx"); },
                      "RPC packet inside a SQL batch message"},
        MalformedCase{"SecondLogin", 0x71000001, [] { return packet(0x10, login7(0x71000001)); },
                      "LOGIN7 after login"},
        MalformedCase{"TlsRecordCutShort", 0,
                      [] { return packet(0x12, std::string("\x16\x03\x01", 3)); },
                      "TLS record header cut short in a PRELOGIN message", TlsStep::Offered},
        MalformedCase{
            "TlsRecordLongerThanItsPacket", 0,
            [] {
                // A TLS record header is 5 bytes. Its last two, 0x02 0x00, claim 512 bytes, but
                // only 64 follow inside the packet.
                return packet(0x12, std::string("\x16\x03\x01\x02\x00", 5) + std::string(64, 'h'));
            },
            "TLS record of 512 bytes is longer than its PRELOGIN message", TlsStep::Offered},
        MalformedCase{"GarbageInPlaceOfClientHello", 0,
                      [] {
                          // The string is 35 bytes, so a single length byte, with 0x00 above it,
                          // describes it exactly. The record is well framed, and only its contents
                          // fail the handshake.
                          const std::string garbage = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                          std::string record("\x16\x03\x01\x00", 4);
                          record += static_cast<char>(garbage.size());
                          return packet(0x12, record + garbage);
                      },
                      "TLS handshake failed: ", TlsStep::Offered},
        MalformedCase{"ClientHelloInsideLogin7", 0, [] { return packet(0x10, clientHello()); },
                      "LOGIN7 during the TLS handshake", TlsStep::Offered},
        MalformedCase{"PlainLoginInsideTlsSession", 0,
                      [] { return packet(0x10, login7(0x74000004)); },
                      "not a TLS record: content type 0x10", TlsStep::Established},
        MalformedCase{"LoginWithoutPreloginToAForcingServer", 0,
                      [] { return packet(0x10, login7(0x74000004)); },
                      "LOGIN7 without PRELOGIN: client sent no ENCRYPTION option and this server "
                      "forces encryption",
                      TlsStep::Forced},
        MalformedCase{"InstanceNameLongerThanAnyInstance", 0,
                      [] { return packet(0x12, preloginNaming(std::string(300, 'I'))); },
                      "PRELOGIN INSTOPT option of 300 bytes is longer than any instance name"}),
    rows::name);

namespace {

struct InstanceCase {
    const char* name;
    const char* ours;  // the catalogue's "instance"; empty: the default instance
    std::string named; // the client's INSTOPT
    int answered;      // INSTOPT of the answer: 0 this instance, 1 another
};

} // namespace

class PreloginInstance : public testing::TestWithParam<InstanceCase> {};

TEST_P(PreloginInstance, IsRefusedWhenTheClientNamesAnotherAndTheClientMayGoOn)
{
    const InstanceCase& c = GetParam();
    // Encryption is turned off to match the client, which offers none in preloginNaming.
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("2022"));
    catalogue["encryption"] = "none";
    // An empty ours leaves the catalogue without an instance key, which makes it the default
    // instance.
    if (*c.ours)
        catalogue["instance"] = c.ours;
    TestServer server(catalogue.dump());
    Raw raw(server.port());
    raw.send(packet(0x12, preloginNaming(c.named)));
    // The answer's INSTOPT byte is 0 when the named instance matches this server and 1 otherwise.
    // The cases show that an empty name and "MSSQLServer" both match the default instance, and
    // that names match regardless of case and with or without a terminator.
    EXPECT_EQ(optionOf(raw.readMessage(), 0x02), c.answered);
    // The client decides what a refusal means (FreeTDS logs in all the same); the server
    // takes the login either way.
    raw.send(packet(0x10, login7(0x74000004)));
    // A non-empty reply to the login shows that the refusal did not close the connection.
    EXPECT_FALSE(raw.readMessage().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PreloginInstance,
    testing::Values(
        InstanceCase{"DefaultNamingNone", "", std::string(1, '\0'), 0},
        InstanceCase{"DefaultNamedAsFreeTdsNamesIt", "", std::string("MSSQLServer\0", 12), 0},
        InstanceCase{"DefaultAskedForANamedOne", "", std::string("SQLEXPRESS\0", 11), 1},
        InstanceCase{"NamedByItsName", "SQLEXPRESS", std::string("SQLEXPRESS\0", 11), 0},
        InstanceCase{"NamedInOtherCase", "SQLEXPRESS", std::string("sqlexpress\0", 11), 0},
        InstanceCase{"NamedWithoutTerminator", "SQLEXPRESS", "SQLEXPRESS", 0},
        InstanceCase{"NamedNamingNone", "SQLEXPRESS", std::string(1, '\0'), 0},
        InstanceCase{"NamedAskedForTheDefault", "SQLEXPRESS", std::string("MSSQLServer\0", 12), 1},
        InstanceCase{"NamedAskedForAnother", "SQLEXPRESS", std::string("SQLEXPRESS2\0", 12), 1}),
    rows::name);

TEST(Wire, SigtermStopsTheServerWithOpenConnections)
{
    TestServer server(TestServer::catalogue("demo"));
    probe::Connection idle;
    ASSERT_EQ(idle.connect(probe::connectionString(server.port(), "sa", "")), probe::Rc::Success);
    Raw halfway(server.port());
    // Only the first 20 bytes of a packet whose header promises 100 are sent, and it is not marked
    // last, so this connection sits mid-packet. The idle probe connection sits between requests.
    // stop() must still return 0 with both open.
    halfway.send(packet(0x12, "", false, 100).substr(0, 20));
    EXPECT_EQ(server.stop(), 0);
}

namespace {

// Formats eight uppercase hex digits, 0x74000004 becoming "74000004", so versions compare as text.
std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The body of a token with a 16-bit length; `r` moves past it.
testserver::ByteReader body(testserver::ByteReader& r, const char* what)
{
    // Reads the 16-bit length, takes a reader over that many bytes from the current position, then
    // advances r past them. The caller's loop then continues at the next token whatever the body
    // held.
    const std::size_t length = r.u16();
    testserver::ByteReader t = r.slice(r.position(), length, what);
    r.skip(length);
    return t;
}

// The tokens of a response, one line each with the fields that clients act on, enough to see
// their order. Stops at a token it does not know (row data is not needed here).
std::vector<std::string> tokens(const std::string& payload, bool tds72)
{
    std::vector<std::string> out;
    testserver::ByteReader r(payload, "response");
    while (!r.atEnd()) {
        const std::uint8_t type = r.u8();
        // Only the ENVCHANGE type byte is kept: 1 database, 2 language, 4 packet size, 7
        // collation.
        if (type == 0xE3) {
            testserver::ByteReader t = body(r, "ENVCHANGE");
            out.push_back("ENVCHANGE " + std::to_string(t.u8()));
        } else if (type == 0xAA || type == 0xAB) {
            testserver::ByteReader t = body(r, "message");
            const std::uint32_t number = t.u32();
            const int state = t.u8();
            const int cls = t.u8();
            out.push_back(std::string(type == 0xAA ? "ERROR " : "INFO ") + std::to_string(number) +
                          " state " + std::to_string(state) + " class " + std::to_string(cls));
        } else if (type == 0xAD) {
            testserver::ByteReader t = body(r, "LOGINACK");
            // Skips the interface byte. The TDS version that follows is read big-endian, the order
            // in which the expectations are written.
            t.u8();
            out.push_back("LOGINACK " + hex(t.u32be()));
        } else if (type == 0xFD) {
            char buf[32];
            // Only the DONE status is kept. The current-command field and the row count follow;
            // the row count is 8 bytes from TDS 7.2 on and 4 before, hence 10 or 6 skipped bytes.
            std::snprintf(buf, sizeof buf, "DONE 0x%02X", r.u16());
            r.skip(tds72 ? 10 : 6);
            out.push_back(buf);
        } else {
            out.push_back("token " + hex(type));
            break;
        }
    }
    return out;
}

using Tokens = std::vector<std::string>;

struct LoginCase {
    const char* name;
    const char* version;    // the catalogue's
    std::uint32_t asked;    // by the client in LOGIN7
    std::uint32_t answered; // in LOGINACK
};

} // namespace

class LoginAnswer : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginAnswer, HasTheRealServersTokenOrderAndTdsVersion)
{
    const LoginCase& c = GetParam();
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("demo"));
    catalogue["version"] = c.version;
    TestServer server(catalogue.dump());
    Raw raw(server.port());
    raw.send(packet(0x10, login7(c.asked)));
    // Whether DONE carries the wider row count depends on the version the server answered, not the
    // one asked for. For example, a 7.4 login to the 2000 catalogue is read with 6-byte skips.
    EXPECT_EQ(tokens(raw.readMessage(), c.answered >= 0x72000000),
              (Tokens{"ENVCHANGE 1", "INFO 5701 state 2 class 0", "ENVCHANGE 7", "ENVCHANGE 2",
                      "INFO 5703 state 1 class 0", "LOGINACK " + hex(c.answered), "ENVCHANGE 4",
                      "DONE 0x00"}));
}

INSTANTIATE_TEST_SUITE_P(
    Wire, LoginAnswer,
    testing::Values(LoginCase{"Sql2000AskedFor74", "8.00.2039", 0x74000004, 0x71000001},
                    // 7.1 as SQL Server 2000 first spoke it, before SP1
                    LoginCase{"Sql2000AskedFor71BeforeSp1", "8.00.2039", 0x71000000, 0x71000001},
                    LoginCase{"Sql2005AskedFor74", "9.00.5000.00", 0x74000004, 0x72090002},
                    LoginCase{"Sql2008AskedFor74", "10.0.6547.0", 0x74000004, 0x730A0003},
                    LoginCase{"Sql2008R2AskedFor73A", "10.50.6000.34", 0x730A0003, 0x730A0003},
                    LoginCase{"Sql2008R2AskedFor74", "10.50.6000.34", 0x74000004, 0x730B0003},
                    LoginCase{"Sql2022AskedFor71", "16.0.4085.2", 0x71000001, 0x71000001},
                    LoginCase{"Sql2022AskedFor71BeforeSp1", "16.0.4085.2", 0x71000000, 0x71000001},
                    LoginCase{"Sql2022AskedFor74", "16.0.4085.2", 0x74000004, 0x74000004}),
    rows::name);

TEST(Wire, UseSendsTheNewDatabasesCollationAndItsMessageWithClassZero)
{
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("demo"));
    // Version 15.0 together with the 7.4 login makes the batch below require ALL_HEADERS.
    catalogue["version"] = "15.0.4236.7";
    TestServer server(catalogue.dump());
    Raw raw(server.port());
    raw.send(packet(0x10, login7(0x74000004)));
    ASSERT_FALSE(raw.readMessage().empty());
    raw.send(packet(0x01, allHeaders() + sqlText("USE pubs")));
    // After USE, the database change comes first, then the collation change, then message 5701
    // with state 1 and class 0. This is a different order and state from the 5701 sent at login.
    EXPECT_EQ(tokens(raw.readMessage(), true),
              (Tokens{"ENVCHANGE 1", "ENVCHANGE 7", "INFO 5701 state 1 class 0", "DONE 0x00"}));
}

TEST(Wire, AttentionGetsTheInterruptedReplyThenItsOwnAcknowledgement)
{
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("demo"));
    // The delay settings hold the first batch for 60 seconds, so it is still running when the
    // attention arrives.
    catalogue["faults"]["batch_delay_s"] = 60;
    catalogue["faults"]["delay_batches"] = 1;
    TestServer server(catalogue.dump());
    Raw raw(server.port());
    raw.send(packet(0x10, login7(0x71000001)));
    ASSERT_FALSE(raw.readMessage().empty());

    raw.send(packet(0x01, sqlText("USE pubs")));
    // Packet type 0x06 is an attention: an empty packet sent while the batch is still pending.
    raw.send(packet(0x06, ""));
    // The interrupted batch ends with DONE status 0x02 and no other tokens. The acknowledgement
    // follows as a separate message with 0x20, the attention bit. Reading them in this order
    // checks that the two are never merged.
    EXPECT_EQ(tokens(raw.readMessage(), false), Tokens{"DONE 0x02"}) << "the batch, cut short";
    EXPECT_EQ(tokens(raw.readMessage(), false), Tokens{"DONE 0x20"}) << "the acknowledgement";

    // In step afterwards: the next batch gets its own answer, and an attention with nothing
    // running gets the acknowledgement alone.
    raw.send(packet(0x01, sqlText("USE pubs")));
    // This second USE must be answered within readExact's 5-second wait, so the 60-second delay
    // must not apply to it.
    EXPECT_EQ(tokens(raw.readMessage(), false).at(0), "ENVCHANGE 1");
    raw.send(packet(0x06, ""));
    EXPECT_EQ(tokens(raw.readMessage(), false), Tokens{"DONE 0x20"});

    const auto log = server.log();
    // Only the second of the three log entries carries cancelled = true. The third, after the
    // batch that ran normally, has no such key at all.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1]["cancelled"], true);
    EXPECT_FALSE(log[2].contains("cancelled"));
}
