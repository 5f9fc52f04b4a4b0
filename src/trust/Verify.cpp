#include "trust/Verify.h"

#include "trust/OpenSsl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QFile>

namespace trust {

namespace {

Doubt doubtOf(int error)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return Doubt::SelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return Doubt::UnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return Doubt::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Doubt::NotYetValid;
    default:
        return Doubt::BrokenChain;
    }
}

// Every error of the chain, not only the first: the verification goes on after each, so that
// a self-signed certificate that has also expired shows both.
int collectEvery(int ok, X509_STORE_CTX* ctx)
{
    if (!ok) {
        auto* seen = static_cast<QList<int>*>(X509_STORE_CTX_get_app_data(ctx));
        seen->append(X509_STORE_CTX_get_error(ctx));
    }
    return 1;
}

bool nameMatches(X509* leaf, const QString& name)
{
    QByteArray n = name.trimmed().toUtf8();
    if (n.startsWith('[') && n.endsWith(']'))
        n = n.mid(1, n.size() - 2);
    if (n.isEmpty())
        return false;
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(AF_INET, n.constData(), address) == 1 ||
        inet_pton(AF_INET6, n.constData(), address) == 1)
        return X509_check_ip_asc(leaf, n.constData(), 0) == 1;
    return X509_check_host(leaf, n.constData(), static_cast<size_t>(n.size()), 0, nullptr) == 1;
}

} // namespace

Verdict verify(const Certificate& certificate, const QStringList& acceptableNames,
               const QString& extraCaFile)
{
    Verdict verdict;
    const QList<QByteArray>& presented = certificate.chainDer();
    const ossl::X509Ptr leaf = presented.isEmpty() ? nullptr : ossl::fromDer(presented.front());
    if (!leaf) {
        verdict.doubts = {Doubt::BrokenChain};
        return verdict;
    }
    // Owns the certificates behind `untrusted`, which only points at them.
    std::vector<ossl::X509Ptr> rest;
    ossl::CertStack untrusted(sk_X509_new_null());
    for (qsizetype i = 1; i < presented.size(); ++i) {
        if (ossl::X509Ptr cert = ossl::fromDer(presented[i])) {
            sk_X509_push(untrusted.get(), cert.get());
            rest.push_back(std::move(cert));
        }
    }

    ossl::Store store(X509_STORE_new());
    X509_STORE_set_default_paths(store.get());
    if (!extraCaFile.isEmpty())
        X509_STORE_load_file(store.get(), QFile::encodeName(extraCaFile).constData());
    ERR_clear_error(); // a missing system directory or file is not this certificate's fault

    QList<int> errors;
    ossl::StoreCtx ctx(X509_STORE_CTX_new());
    if (!ctx || !untrusted ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
        ERR_clear_error();
        verdict.doubts = {Doubt::BrokenChain};
        return verdict;
    }
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_STORE_CTX_set_app_data(ctx.get(), &errors);
    X509_STORE_CTX_set_verify_cb(ctx.get(), collectEvery);
    const bool chainVerified = X509_verify_cert(ctx.get()) == 1 && errors.isEmpty();
    ERR_clear_error();

    bool named = false;
    for (const QString& name : acceptableNames)
        named = named || nameMatches(leaf.get(), name);

    QList<Doubt> found;
    for (int e : errors)
        found.append(doubtOf(e));
    if (!chainVerified && found.isEmpty())
        found.append(Doubt::BrokenChain);
    if (!named)
        found.append(Doubt::OtherName);
    for (Doubt d : {Doubt::SelfSigned, Doubt::UnknownIssuer, Doubt::OtherName, Doubt::Expired,
                    Doubt::NotYetValid, Doubt::BrokenChain}) {
        if (found.contains(d))
            verdict.doubts.append(d);
    }
    verdict.trusted = verdict.doubts.isEmpty();
    if (verdict.trusted) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
        const int n = chain ? sk_X509_num(chain) : 0;
        if (n > 0)
            verdict.anchorPem =
                Certificate::fromDerChain({ossl::toDer(sk_X509_value(chain, n - 1))}).pem();
        if (verdict.anchorPem.isEmpty()) {
            verdict.trusted = false;
            verdict.doubts = {Doubt::BrokenChain};
        }
    }
    return verdict;
}

QString extraCaFileFromEnvironment()
{
    return qEnvironmentVariable("LOGSHRINK_CA_FILE");
}

QByteArray acceptedAnchorPem(const Certificate& certificate)
{
    return certificate.pem(certificate.chainDer().size() - 1);
}

} // namespace trust
