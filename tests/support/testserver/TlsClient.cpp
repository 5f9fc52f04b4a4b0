#include "TlsClient.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>

TlsClient::TlsClient(const std::string& caPem, int version)
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (version) {
        SSL_CTX_set_min_proto_version(m_ctx, version);
        SSL_CTX_set_max_proto_version(m_ctx, version);
    }
    if (!caPem.empty()) {
        BIO* pem = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
        X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
        BIO_free(pem);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(m_ctx), ca);
        X509_free(ca);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    }
    m_ssl = SSL_new(m_ctx);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_tlsext_host_name(m_ssl, "localhost");
    if (!caPem.empty())
        SSL_set1_host(m_ssl, "localhost");
    SSL_set_connect_state(m_ssl);
}

TlsClient::~TlsClient()
{
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
}

void TlsClient::feed(const std::string& bytes)
{
    if (!bytes.empty())
        BIO_write(m_in, bytes.data(), static_cast<int>(bytes.size()));
}

bool TlsClient::step(const std::string& fromServer)
{
    feed(fromServer);
    ERR_clear_error();
    const int r = SSL_do_handshake(m_ssl);
    if (r == 1)
        return true;
    if (SSL_get_error(m_ssl, r) == SSL_ERROR_WANT_READ)
        return false;
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string("client handshake: ") + buf + "; verify: " +
                             X509_verify_cert_error_string(SSL_get_verify_result(m_ssl)));
}

std::string TlsClient::take()
{
    std::string out(BIO_ctrl_pending(m_out), '\0');
    if (!out.empty())
        BIO_read(m_out, out.data(), static_cast<int>(out.size()));
    return out;
}

std::string TlsClient::seal(const std::string& data)
{
    SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
    return take();
}

std::string TlsClient::open(const std::string& records)
{
    feed(records);
    std::string out;
    char buf[16384];
    for (;;) {
        const int n = SSL_read(m_ssl, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}
