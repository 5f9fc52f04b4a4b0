#include "TestAuthority.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <stdlib.h>

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

[[noreturn]] void fail(const std::string& what)
{
    char reason[256] = "unknown error";
    if (const unsigned long e = ERR_get_error())
        ERR_error_string_n(e, reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error("test authority: " + what + ": " + reason);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        fail("extension " + value);
}

struct Subject {
    std::string commonName;
    std::string altNames; // e.g. "IP:127.0.0.1,DNS:localhost"; empty for the authority
    long notBeforeSeconds = -3600;
    long notAfterSeconds = 365L * 24 * 3600;
};

// `issuer` null: self-signed with `key`.
Cert makeCertificate(const Subject& s, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                     const EVP_MD* digest)
{
    Cert cert(X509_new());
    if (!cert)
        fail("new certificate");
    X509_set_version(cert.get(), X509_VERSION_3);
    unsigned char serial[12];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail("serial number");
    serial[0] &= 0x7F; // positive
    Bn bn(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), s.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), s.notAfterSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("logshrink tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(s.commonName.c_str()), -1, -1,
                               0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (s.altNames.empty()) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage,
                     "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, s.altNames);
        if (issuer)
            addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (!X509_sign(cert.get(), issuer ? issuerKey : key, digest))
        fail("signing " + s.commonName);
    return cert;
}

std::string pemOf(X509* cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert))
        fail("certificate PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string keyPemOf(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        fail("key PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("test authority: cannot write " + path);
}

TestAuthority::Files save(const std::string& dir, const std::string& stem, X509* cert,
                          EVP_PKEY* key)
{
    TestAuthority::Files f{dir + "/" + stem + ".crt", dir + "/" + stem + ".key", pemOf(cert)};
    writeFile(f.certPath, f.pem);
    writeFile(f.keyPath, keyPemOf(key));
    return f;
}

Key p256()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        fail("P-256 key");
    return key;
}

} // namespace

const TestAuthority& TestAuthority::instance()
{
    static const TestAuthority authority;
    return authority;
}

TestAuthority::TestAuthority()
{
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "logshrink-test-ca-XXXXXX").string();
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (!::mkdtemp(dir.data()))
        throw std::runtime_error(std::string("test authority: mkdtemp: ") + std::strerror(errno));
    m_dir = dir.data();

    constexpr long kDay = 24 * 3600;
    const std::string local = "IP:127.0.0.1,DNS:localhost";
    const Key caKey = p256();
    const Cert ca = makeCertificate({"logshrink Test Authority", "", -kDay, 3650 * kDay},
                                    caKey.get(), nullptr, nullptr, EVP_sha256());
    m_authority = save(m_dir, "authority", ca.get(), caKey.get());

    const auto signedByAuthority = [&](const std::string& stem, const Subject& s) {
        const Key key = p256();
        const Cert cert = makeCertificate(s, key.get(), ca.get(), caKey.get(), EVP_sha256());
        m_servers.push_back(save(m_dir, stem, cert.get(), key.get()));
    };
    signedByAuthority("local", {"localhost", local});
    signedByAuthority("other-name", {"db.example.test", "DNS:db.example.test"});
    signedByAuthority("expired", {"localhost", local, -60 * kDay, -kDay});

    const Key selfKey = p256();
    const Cert self =
        makeCertificate({"localhost", local}, selfKey.get(), nullptr, nullptr, EVP_sha256());
    m_servers.push_back(save(m_dir, "self-signed", self.get(), selfKey.get()));

    Key rsa(EVP_RSA_gen(2048));
    if (!rsa)
        fail("RSA key");
    const Cert legacy = makeCertificate({"SSL_Self_Signed_Fallback", local}, rsa.get(), nullptr,
                                        nullptr, EVP_sha1());
    m_servers.push_back(save(m_dir, "legacy-sha1", legacy.get(), rsa.get()));
}

TestAuthority::~TestAuthority()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

const TestAuthority::Files& TestAuthority::serverCertificate(Kind kind) const
{
    return m_servers.at(static_cast<std::size_t>(kind));
}

std::vector<std::string> TestAuthority::serverArgs(Kind kind) const
{
    const Files& f = serverCertificate(kind);
    return {"--certificate", f.certPath, "--key", f.keyPath};
}
