#pragma once
// The two messages before a session exists: PRELOGIN (answered with our version and our
// side of the encryption, see Encryption.h) and LOGIN7 (names, the de-obfuscated password, the
// initial database). Parsing treats every offset and length as hostile. Used by the session.

#include "model/Generation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace testserver {

struct PreloginRequest {
    bool hasEncryption = false;
    std::uint8_t encryption = 0;
    // The INSTOPT option: the instance the client means to reach, up to its terminator. Empty
    // (the option absent, or a lone terminator) names no instance.
    std::string instance;
};

PreloginRequest parsePrelogin(std::string_view payload);

// Whether the instance a client named in PRELOGIN is this server, whose instance is `ours` (as
// Catalogue::instanceName() gives it): no name, or the name in any case.
bool instanceMatches(const PreloginRequest& request, const std::string& ours);

// `encryption` is the ENCRYPTION option's value, e.g. kEncryptOff; `instanceRefused` answers
// INSTOPT with 1, as a server does to a client that named another instance. The client
// decides what follows (FreeTDS ignores the answer and logs in); the server goes on.
std::string preloginResponse(const Generation& g, std::uint8_t encryption, bool instanceRefused);

struct LoginRequest {
    std::uint32_t tdsVersion = 0; // as the client wrote it, e.g. 0x74000004
    std::uint32_t packetSize = 0;
    bool odbc = false;
    bool integratedSecurity = false;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string language;
    std::string database;
};

LoginRequest parseLogin7(std::string_view payload);

// The version both sides speak from now on: the lower of the client's and the server's.
// 7.1 in its first spelling (0x71000000) is taken as 7.1 rev 1 (0x71000001), as real servers
// take it. Throws ProtocolError for versions before 7.1, which this server does not speak.
std::uint32_t negotiateTdsVersion(std::uint32_t clientVersion, std::uint32_t serverVersion);

} // namespace testserver
