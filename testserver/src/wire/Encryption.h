#pragma once
// What the server answers to the ENCRYPTION option of a client's PRELOGIN, and how much of the
// connection then travels in TLS, after the table in which SQL Server meets its clients: a
// server with a certificate encrypts the login of a client that can encrypt and the whole
// session of one that asks for it; a server forcing encryption encrypts everything and ends
// the connection of a client that cannot; a server without a certificate encrypts nothing
// and ends the connection of a client that insists. Used by the session.

#include "model/EncryptionSetting.h"

#include <cstdint>
#include <optional>
#include <string>

namespace testserver {

// Values of the ENCRYPTION option.
enum EncryptionValue : std::uint8_t {
    kEncryptOff = 0x00,    // can encrypt, does not insist: the login only
    kEncryptOn = 0x01,     // wants everything encrypted
    kEncryptNotSup = 0x02, // cannot encrypt
    kEncryptReq = 0x03,    // (server) everything is encrypted or nothing happens
};

enum class TlsScope { None, Login, Session };
const char* tlsScopeName(TlsScope scope); // "none", "login", "session", as the batch log says

struct EncryptionAnswer {
    std::uint8_t value = kEncryptNotSup; // the server's ENCRYPTION option
    TlsScope scope = TlsScope::None;
    std::string refusal; // not empty: the connection ends after the answer, for this reason
};

// `client` is the client's ENCRYPTION value; nullopt when its PRELOGIN had none, or when it
// sent LOGIN7 without a PRELOGIN, which both mean that it cannot encrypt. Throws ProtocolError
// for a value the protocol does not define.
EncryptionAnswer answerEncryption(EncryptionSetting setting, std::optional<std::uint8_t> client);

} // namespace testserver
