#include "wire/Handshake.h"

#include "base/Text.h"
#include "wire/ByteReader.h"
#include "wire/Framing.h"
#include "wire/TokenWriter.h"

#include <cstdio>

namespace testserver {

namespace {

constexpr std::size_t kLoginFixedPart = 86; // the 7.1 layout; 7.2 adds 8 more bytes
constexpr std::size_t kMaxLoginNameChars = 128;

// A name in LOGIN7: its offset and length in characters at `at` of the fixed part, its
// characters in the variable part of `login`.
std::string loginField(const ByteReader& login, std::size_t at, const char* what,
                       bool password = false)
{
    ByteReader field = login.at(at);
    const std::size_t offset = field.u16();
    const std::size_t chars = field.u16();
    if (chars == 0)
        return {};
    if (chars > kMaxLoginNameChars)
        throw ProtocolError(std::string("LOGIN7 ") + what + " is " + std::to_string(chars) +
                            " characters long");
    if (offset < kLoginFixedPart)
        throw ProtocolError(std::string("LOGIN7 ") + what + " lies outside the message");
    std::string raw(login.slice(offset, chars * 2, what).rest());
    if (password) {
        for (char& c : raw) {
            // The client swapped the nibbles and then XORed with 0xA5; undo in reverse order.
            auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ 0xA5);
            b = static_cast<unsigned char>(((b << 4) | (b >> 4)) & 0xFF);
            c = static_cast<char>(b);
        }
    }
    return utf16leToUtf8(raw);
}

} // namespace

PreloginRequest parsePrelogin(std::string_view p)
{
    PreloginRequest r;
    ByteReader list(p, "PRELOGIN option list");
    std::size_t options = 0;
    for (;;) {
        if (list.atEnd())
            throw ProtocolError("PRELOGIN option list has no terminator");
        const std::uint8_t token = list.u8();
        if (token == 0xFF)
            break;
        if (++options > 32)
            throw ProtocolError("PRELOGIN has more than 32 options");
        const std::size_t offset = list.u16be();
        const std::size_t length = list.u16be();
        char name[32];
        std::snprintf(name, sizeof name, "option 0x%02X", token);
        ByteReader data = ByteReader(p, "PRELOGIN").slice(offset, length, name);
        if (token == 0x01) {
            if (data.atEnd())
                throw ProtocolError("PRELOGIN ENCRYPTION option is empty");
            r.hasEncryption = true;
            r.encryption = data.u8();
        } else if (token == 0x02) {
            // Instance names have at most 16 characters; anything longer names no instance of
            // ours either, so only the length needs a bound.
            constexpr std::size_t kMaxInstanceBytes = 255;
            const std::string_view name = data.rest();
            if (name.size() > kMaxInstanceBytes)
                throw ProtocolError("PRELOGIN INSTOPT option of " + std::to_string(name.size()) +
                                    " bytes is longer than any instance name");
            r.instance = std::string(name.substr(0, name.find('\0')));
        }
    }
    return r;
}

bool instanceMatches(const PreloginRequest& request, const std::string& ours)
{
    return request.instance.empty() || iequalsAscii(request.instance, ours);
}

std::string preloginResponse(const Generation& g, std::uint8_t encryption, bool instanceRefused)
{
    struct Option {
        std::uint8_t token;
        std::string data;
    };
    std::string version;
    version += static_cast<char>(g.major);
    version += static_cast<char>(g.minor);
    version += static_cast<char>(g.build >> 8);
    version += static_cast<char>(g.build & 0xFF);
    version += std::string(2, '\0');
    const Option options[] = {
        {0x00, version},
        {0x01, std::string(1, static_cast<char>(encryption))},
        {0x02, std::string(1, instanceRefused ? '\1' : '\0')},
        {0x03, {}},                   // the server sends no thread id
        {0x04, std::string(1, '\0')}, // MARS off
    };
    const std::size_t listSize = std::size(options) * 5 + 1;
    ByteWriter w;
    std::size_t offset = listSize;
    for (const Option& o : options) {
        w.u8(o.token);
        w.u16be(static_cast<std::uint16_t>(offset));
        w.u16be(static_cast<std::uint16_t>(o.data.size()));
        offset += o.data.size();
    }
    w.u8(0xFF);
    for (const Option& o : options)
        w.bytes(o.data);
    return w.take();
}

LoginRequest parseLogin7(std::string_view p)
{
    if (p.size() < kLoginFixedPart)
        throw ProtocolError("LOGIN7 of " + std::to_string(p.size()) +
                            " bytes is shorter than its fixed part");
    const std::uint32_t length = ByteReader(p, "LOGIN7").u32();
    if (length < kLoginFixedPart || length > p.size())
        throw ProtocolError("LOGIN7 length field " + std::to_string(length) +
                            " does not match the message of " + std::to_string(p.size()) +
                            " bytes");
    // Offsets count from the start of LOGIN7 and may not reach past its own length field.
    const ByteReader login(p.substr(0, length), "LOGIN7");
    ByteReader fixed = login.at(4);
    LoginRequest r;
    r.tdsVersion = fixed.u32();
    r.packetSize = fixed.u32();
    fixed.skip(13); // client program version, process id, connection id, OptionFlags1
    const std::uint8_t flags2 = fixed.u8();
    r.odbc = (flags2 & 0x02) != 0;
    r.integratedSecurity = (flags2 & 0x80) != 0;
    r.hostName = loginField(login, 36, "host name");
    r.userName = loginField(login, 40, "user name");
    r.password = loginField(login, 44, "password", true);
    r.appName = loginField(login, 48, "application name");
    r.serverName = loginField(login, 52, "server name");
    r.language = loginField(login, 64, "language");
    r.database = loginField(login, 68, "database");
    return r;
}

std::uint32_t negotiateTdsVersion(std::uint32_t client, std::uint32_t server)
{
    // 7.1 as SQL Server 2000 first spoke it, before SP1: 0x71000000 in a client's LOGIN7 (pytds
    // asks so when told to speak 7.1), 0x07010000 in the server's LOGINACK of those days. Real
    // servers take it as 7.1 and answer with their own 7.1 (rev 1, 0x71000001 on 2000).
    if (client == 0x71000000 || client == 0x07010000)
        client = kTds71;
    if (client < kTds71) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "client asks for TDS version 0x%08X, older than 7.1",
                      client);
        throw ProtocolError(buf);
    }
    return std::min(client, server);
}

} // namespace testserver
