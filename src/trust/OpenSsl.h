// Owners of the OpenSSL objects that the trust layer holds, and the readings it needs of them
// more than once. Private to src/trust: the layer's public headers speak Qt only.
#pragma once

#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>

namespace trust::ossl {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using SslCtx = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Frees the stack, not the certificates it holds: they belong to their own owners.
inline void freeCertStack(STACK_OF(X509) * s)
{
    sk_X509_free(s);
}
using CertStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>>;

inline X509Ptr fromDer(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

inline QByteArray toDer(X509* cert)
{
    const int n = i2d_X509(cert, nullptr);
    if (n <= 0)
        return {};
    QByteArray der(n, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    return der;
}

// The reason of the oldest error OpenSSL queued on this thread ("wrong version number"), or
// `fallback` when it queued none; the queue is emptied either way, so that a later reading
// does not report an old failure.
inline QString lastError(const char* fallback)
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QString::fromLatin1(fallback);
    if (const char* reason = ERR_reason_error_string(e))
        return QString::fromLatin1(reason);
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace trust::ossl
