/*
 * Makes test certificates in memory with OpenSSL and hands them back as PEM text. make builds a
 * fresh P-256 key and a version 3 certificate with a random positive serial, a validity window
 * relative to now, a common name and server-authentication extensions. It signs with its own key
 * when no issuer is given, or else with the issuer's key, which it reads back from that issuer's
 * PEM. writeFile puts such text on disk, and every OpenSSL failure is thrown as std::runtime_error
 * through fail.
 */
#include "TestCertificates.h"

#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace certs {

namespace {

// One template serves every OpenSSL free function, so each unique_ptr alias below releases its
// object with the matching call.
template <auto Free> struct Deleter {
    template <class T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("test certificate: " + what);
}

// The context names both issuer and subject, so "hash" can be worked out from the subject's public
// key and "keyid" from the issuer's certificate; the public key must be set before the subject key
// identifier is added.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        fail("extension " + value);
}

// The memory BIO's buffer is copied into the string, so the result stays valid after the BIO is
// freed.
std::string pem(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, std::size_t(size));
}

Key readKey(const std::string& keyPem)
{
    // The buffer is read-only and points into keyPem, which outlives the BIO here.
    Bio bio(BIO_new_mem_buf(keyPem.data(), int(keyPem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        fail("reading a key");
    return key;
}

Cert readCert(const std::string& certPem)
{
    Bio bio(BIO_new_mem_buf(certPem.data(), int(certPem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        fail("reading a certificate");
    return cert;
}

} // namespace

Identity make(const Request& request, const Identity* issuer)
{
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        fail("making a key");
    X509_set_version(cert.get(), X509_VERSION_3);
    // Clearing the top bit keeps the ASN.1 serial positive: a first byte of 0xC3 becomes 0x43.
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The offsets are seconds from now, so the defaults of -3600 and 365 days give a certificate
    // valid from one hour ago for a year.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.validFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.validToSeconds);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.commonName.c_str()),
                               -1, -1, 0);

    // For a self-signed request both stay null and the certificate is its own signer.
    Cert issuerCert = issuer ? readCert(issuer->certificatePem) : nullptr;
    Key issuerKey = issuer ? readKey(issuer->keyPem) : nullptr;
    X509* signer = issuer ? issuerCert.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_basic_constraints,
                 request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage,
                 request.authority ? "critical,digitalSignature,keyCertSign"
                                   : "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Only an issued certificate names its authority's key, since "keyid" is taken from the
    // issuer's certificate.
    if (issuer)
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    if (!request.altNames.empty())
        addExtension(cert.get(), signer, NID_subject_alt_name, request.altNames);
    // The signature comes last because it covers every field set above.
    if (!X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()))
        fail("signing");

    Bio certBio(BIO_new(BIO_s_mem()));
    Bio keyBio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("writing PEM");
    return {pem(certBio.get()), pem(keyBio.get())};
}

void writeFile(const std::string& path, const std::string& text)
{
    // trunc replaces any earlier content, and the result of flush reports a failed open or write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace certs
