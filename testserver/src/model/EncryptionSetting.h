#pragma once
// How the server meets a client's wish for TLS, as the catalogue's `encryption` sets it. On its
// own so that the wire's encryption answer (wire/Encryption.h) needs no more of the catalogue.

namespace testserver {

// "none" (no certificate, the default for 2000), "login" (the login in TLS, the whole session
// when the client asks; the default from 2005) or "forced" (every connection wholly in TLS).
enum class EncryptionSetting { None, Login, Forced };

} // namespace testserver
