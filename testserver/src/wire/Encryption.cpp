/*
 * Maps the server's encryption setting and the client's PRELOGIN ENCRYPTION value to the value the
 * server answers and to how much of the connection then uses TLS. When the two cannot meet, it
 * also gives a refusal message. tlsScopeName gives each scope's label.
 */
#include "wire/Encryption.h"

#include "base/ProtocolError.h"

#include <cstdio>

namespace testserver {

const char* tlsScopeName(TlsScope scope)
{
    switch (scope) {
    case TlsScope::Login:
        return "login";
    case TlsScope::Session:
        return "session";
    case TlsScope::None:
        break;
    }
    return "none";
}

EncryptionAnswer answerEncryption(EncryptionSetting setting, std::optional<std::uint8_t> client)
{
    // A missing option counts as ENCRYPT_NOT_SUP. The 0x80 bit is tested before the range, so 0x81
    // is reported as a client certificate rather than as undefined.
    const std::uint8_t wish = client.value_or(kEncryptNotSup);
    char buf[96];
    if (wish & 0x80) {
        std::snprintf(buf, sizeof buf,
                      "client offers a certificate of its own (ENCRYPTION 0x%02X), which this "
                      "server does not take",
                      wish);
        throw ProtocolError(buf);
    }
    if (wish > kEncryptReq) {
        std::snprintf(buf, sizeof buf, "PRELOGIN ENCRYPTION value 0x%02X is not defined", wish);
        throw ProtocolError(buf);
    }
    const bool cannot = wish == kEncryptNotSup;
    const bool wantsAll = wish == kEncryptOn || wish == kEncryptReq;
    // Worked cases: Login with client 0x00 answers 0x00 and encrypts the login only; Forced with
    // client 0x00 answers 0x03 and encrypts the session; Forced with no option answers 0x03 with a
    // refusal.
    switch (setting) {
    case EncryptionSetting::None:
        if (wantsAll)
            return {kEncryptNotSup, TlsScope::None,
                    "client requires encryption and this server has no certificate"};
        return {kEncryptNotSup, TlsScope::None, {}};
    case EncryptionSetting::Login:
        if (cannot)
            return {kEncryptNotSup, TlsScope::None, {}};
        if (wantsAll)
            return {kEncryptOn, TlsScope::Session, {}};
        return {kEncryptOff, TlsScope::Login, {}};
    case EncryptionSetting::Forced:
        if (cannot)
            return {kEncryptReq, TlsScope::None,
                    client ? "client cannot encrypt (ENCRYPT_NOT_SUP) and this server forces "
                             "encryption"
                           : "client sent no ENCRYPTION option and this server forces encryption"};
        return {wantsAll ? kEncryptOn : kEncryptReq, TlsScope::Session, {}};
    }
    return {};
}

} // namespace testserver
