/*
 * Builds the TLS pieces. selfSigned makes a key and certificate in memory and returns both as PEM;
 * fromFiles reads the same PEM from disk. TlsContext parses that PEM, checks that the key matches
 * the certificate, and configures one SSL_CTX. Each TlsEngine wraps that context in memory BIOs.
 * The session calls handshake() until it returns true, and takeOutgoing() after each call. After
 * that it uses decrypt() and encrypt(). Setup failures throw std::runtime_error; bad bytes from a
 * peer throw ProtocolError. Both carry the reason OpenSSL queued.
 */
#include "wire/Tls.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <stdexcept>

namespace testserver {

namespace {

// Adapts each OpenSSL free function to unique_ptr, so a throw from fail() part way through
// releases whatever was already made.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using X509ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;

// The reason of the oldest error OpenSSL queued on this thread, e.g. "wrong version number";
// the queue is emptied.
std::string openSslReason(const char* fallback)
{
    // ERR_get_error takes the oldest entry. Clearing the rest keeps a stale entry from being
    // reported as the reason for a later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return fallback;
    if (const char* reason = ERR_reason_error_string(e))
        return reason;
    // When OpenSSL has no reason string, its full formatted error text is used, truncated to fit
    // the buffer.
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + openSslReason("unknown error"));
}

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied before the BIO is
// freed.
std::string pemOf(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string readFile(const std::string& path, const char* what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The certificate is both issuer and subject in the context. A "hash" subject key identifier is
// computed from the certificate's public key, so X509_set_pubkey must come before that extension.
void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        fail(std::string("certificate extension ") + value);
}

} // namespace

TlsIdentity TlsIdentity::selfSigned(const std::string& commonName)
{
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("making a key");
    X509Ptr cert(X509_new());
    if (!cert)
        fail("making a certificate");
    X509_set_version(cert.get(), X509_VERSION_3);
    unsigned char serial[8];
    // RAND_bytes returns 1 only on success, and any other result stops here.
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail("making a serial number");
    serial[0] &= 0x7F; // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Backdating notBefore by an hour lets a client whose clock is up to an hour behind still see
    // the certificate as valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Making the issuer the same name as the subject is what makes the certificate self-signed.
    // The issuer must be set before X509_sign, because the signature covers it.
    X509_set_issuer_name(cert.get(), name);
    // Its own trust anchor: a client that verifies is handed this certificate as its CA.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    std::string altNames = "DNS:localhost,IP:127.0.0.1";
    if (commonName != "localhost" && !commonName.empty() &&
        commonName.find_first_of(",:") == std::string::npos)
        altNames = "DNS:" + commonName + "," + altNames;
    addExtension(cert.get(), NID_subject_alt_name, altNames.c_str());
    // Signing comes last, because any later change to the certificate would not match the
    // signature.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        fail("signing the certificate");

    TlsIdentity id;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // The key is written without a cipher, which is the only form the TlsContext constructor
    // reads.
    if (!PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("writing the certificate");
    id.certificatePem = pemOf(certBio.get());
    id.keyPem = pemOf(keyBio.get());
    return id;
}

TlsIdentity TlsIdentity::fromFiles(const std::string& certificatePath, const std::string& keyPath)
{
    return {readFile(certificatePath, "certificate"), readFile(keyPath, "key")};
}

TlsContext::TlsContext(const TlsIdentity& identity)
{
    // Errors left over from earlier calls would otherwise be reported as this constructor's
    // failure reason.
    ERR_clear_error();
    BioPtr certBio(BIO_new_mem_buf(identity.certificatePem.data(),
                                   static_cast<int>(identity.certificatePem.size())));
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        fail("the certificate is not PEM");
    BioPtr keyBio(
        BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size())));
    PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!key)
        fail("the key is not an unencrypted PEM private key");
    // A mismatched pair fails here at start, not at every client's handshake.
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        fail("the key does not belong to the certificate");

    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx)
        fail("TLS context");
    // These calls set the range to TLS 1.2 through TLS 1.3. An engine can lower the maximum per
    // connection but cannot raise it.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
    // No session tickets: a TLS 1.3 ticket would follow the handshake unasked, where a client
    // that wraps the handshake in PRELOGIN packets expects nothing. No resumption either, and
    // no renegotiation: each connection makes one full handshake.
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION |
                                       SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so freeing
    // cert and key at the end of the constructor leaves the context's copies intact.
    if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1)
        fail("the certificate cannot be used");
    if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
        fail("the key cannot be used");
    // The PEM is re-encoded from the parsed certificate. When the file held several certificates,
    // only the first one read is kept here.
    BioPtr pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.get(), cert.get());
    m_certificatePem = pemOf(pem.get());
    // The context is released from its unique_ptr only after every check has passed. Until then,
    // any throw frees it.
    m_ctx = ctx.release();
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

std::size_t tlsRecordBodyLength(const unsigned char* h)
{
    char buf[96];
    // change_cipher_spec, alert, handshake, application_data
    if (h[0] < 20 || h[0] > 23) {
        std::snprintf(buf, sizeof buf, "not a TLS record: content type 0x%02X", h[0]);
        throw ProtocolError(buf);
    }
    // Only the major version byte is checked, so any 3.x minor version passes.
    if (h[1] != 3) {
        std::snprintf(buf, sizeof buf, "not a TLS record: version 0x%02X%02X", h[1], h[2]);
        throw ProtocolError(buf);
    }
    // The length is big-endian in bytes 3 and 4. For example, 0x01 0x2C announces 300 bytes.
    const std::size_t length = (std::size_t{h[3]} << 8) | h[4];
    if (length > kMaxTlsRecordBody)
        throw ProtocolError("TLS record of " + std::to_string(length) + " bytes exceeds " +
                            std::to_string(kMaxTlsRecordBody));
    return length;
}

void checkWholeTlsRecords(std::string_view p, const std::string& where)
{
    if (p.empty())
        throw ProtocolError("empty " + where + " where a TLS record was expected");
    std::size_t pos = 0;
    while (pos < p.size()) {
        // For example, a payload of 308 bytes whose first record announces 300 uses 305 bytes. The
        // remaining 3 bytes cannot hold a header, so the check throws.
        if (p.size() - pos < kTlsRecordHeader)
            throw ProtocolError("TLS record header cut short in a " + where);
        const std::size_t body =
            tlsRecordBodyLength(reinterpret_cast<const unsigned char*>(p.data() + pos));
        pos += kTlsRecordHeader;
        if (body > p.size() - pos)
            throw ProtocolError("TLS record of " + std::to_string(body) +
                                " bytes is longer than its " + where + " (" +
                                std::to_string(p.size() - pos) + " bytes left)");
        pos += body;
    }
}

TlsEngine::TlsEngine(const TlsContext& context, TlsVersion highest)
{
    // On a partial failure, whichever of the three was made is freed; the free calls accept null.
    m_ssl = SSL_new(context.native());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(m_ssl);
        fail("TLS connection");
    }
    if (highest == TlsVersion::Tls12)
        SSL_set_max_proto_version(m_ssl, TLS1_2_VERSION);
    // An empty input buffer means "wait for more", not end of stream.
    BIO_set_mem_eof_return(m_in, -1);
    // From here on m_ssl owns both BIOs, so they must not be freed separately. The destructor
    // relies on this.
    SSL_set_bio(m_ssl, m_in, m_out);
    // Server role: SSL_do_handshake waits for the client's ClientHello instead of sending one.
    SSL_set_accept_state(m_ssl);
}

TlsEngine::~TlsEngine()
{
    SSL_free(m_ssl); // frees both buffers
}

bool TlsEngine::handshake(std::string_view fromClient)
{
    if (m_established)
        throw ProtocolError("TLS handshake data after the handshake");
    ERR_clear_error();
    // Empty input skips the write and only drives SSL_do_handshake again.
    if (!fromClient.empty() &&
        BIO_write(m_in, fromClient.data(), static_cast<int>(fromClient.size())) !=
            static_cast<int>(fromClient.size()))
        throw ProtocolError("TLS handshake: " + openSslReason("buffer full"));
    // Even when the handshake completes, the server's last flight may still be waiting in m_out,
    // so the caller must call takeOutgoing() then too.
    const int r = SSL_do_handshake(m_ssl);
    if (r == 1) {
        m_established = true;
        return true;
    }
    const int e = SSL_get_error(m_ssl, r);
    // More client bytes are needed. Whatever OpenSSL already produced for the client is in m_out.
    if (e == SSL_ERROR_WANT_READ)
        return false;
    // Any outcome other than completion or a need for more input ends the connection.
    throw ProtocolError("TLS handshake failed: " + openSslReason("connection refused"));
}

std::string TlsEngine::decrypt(std::string_view records)
{
    if (!m_established)
        throw ProtocolError("TLS data before the handshake completed");
    ERR_clear_error();
    if (BIO_write(m_in, records.data(), static_cast<int>(records.size())) !=
        static_cast<int>(records.size()))
        throw ProtocolError("TLS record: " + openSslReason("buffer full"));
    std::string out;
    // 16384 bytes is the most data one record carries. The loop keeps reading until nothing more
    // can be decrypted.
    char buf[16384];
    for (;;) {
        const int n = SSL_read(m_ssl, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        const int e = SSL_get_error(m_ssl, n);
        // All complete records have been read. A record cut short stays in m_in and is finished by
        // the next call's bytes.
        if (e == SSL_ERROR_WANT_READ)
            return out;
        // A close_notify from the client: data decrypted before it is still returned.
        if (e == SSL_ERROR_ZERO_RETURN) {
            m_peerClosed = true;
            return out;
        }
        throw ProtocolError("TLS record rejected: " + openSslReason("cannot decrypt"));
    }
}

void TlsEngine::encrypt(std::string_view data)
{
    ERR_clear_error();
    std::size_t pos = 0;
    while (pos < data.size()) {
        // Chunks of at most 1 MiB keep the length within an int. The loop advances by whatever
        // SSL_write reports it took.
        const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - pos, 1 << 20));
        const int n = SSL_write(m_ssl, data.data() + pos, chunk);
        if (n <= 0)
            throw ProtocolError("TLS write failed: " + openSslReason("cannot encrypt"));
        pos += static_cast<std::size_t>(n);
    }
}

std::string TlsEngine::takeOutgoing()
{
    std::string out;
    // Everything pending is read in one go. The string is then cut to the count BIO_read actually
    // returned, or to empty if the read failed.
    const std::size_t pending = BIO_ctrl_pending(m_out);
    out.resize(pending);
    if (pending > 0)
        out.resize(static_cast<std::size_t>(
            std::max(0, BIO_read(m_out, out.data(), static_cast<int>(pending)))));
    return out;
}

std::string TlsEngine::protocolVersion() const
{
    return SSL_get_version(m_ssl);
}

} // namespace testserver
