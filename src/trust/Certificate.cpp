#include "trust/Certificate.h"

#include "trust/OpenSsl.h"

#include <openssl/asn1.h>
#include <openssl/pem.h>

#include <QCryptographicHash>

namespace trust {

namespace {

QString oneLine(const X509_NAME* name)
{
    // RFC 2253's order and escapes, but UTF-8 left as it is (not \XX escaped) and ", " between
    // the parts, so that a name in any script reads as the operator would type it.
    constexpr unsigned long flags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) |
                                    XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                    XN_FLAG_DUMP_UNKNOWN_FIELDS;
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0)
        return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, n);
}

QDateTime utc(const ASN1_TIME* time)
{
    tm t{};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return {};
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                     QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

} // namespace

QString fingerprintText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

Certificate Certificate::fromDerChain(QList<QByteArray> chain)
{
    if (chain.isEmpty())
        return {};
    const ossl::X509Ptr leaf = ossl::fromDer(chain.front());
    ERR_clear_error();
    if (!leaf)
        return {};
    Certificate c;
    c.m_subject = oneLine(X509_get_subject_name(leaf.get()));
    c.m_issuer = oneLine(X509_get_issuer_name(leaf.get()));
    c.m_notBefore = utc(X509_get0_notBefore(leaf.get()));
    c.m_notAfter = utc(X509_get0_notAfter(leaf.get()));
    c.m_sha256 = QCryptographicHash::hash(chain.front(), QCryptographicHash::Sha256);
    c.m_chain = std::move(chain);
    return c;
}

Certificate Certificate::fromPem(const QByteArray& pem)
{
    ossl::Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    QList<QByteArray> chain;
    while (bio) {
        ossl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert)
            break;
        chain.append(ossl::toDer(cert.get()));
    }
    // The loop ends on the missing next certificate, which OpenSSL queues as an error.
    ERR_clear_error();
    return fromDerChain(std::move(chain));
}

QByteArray Certificate::pem(qsizetype index) const
{
    if (index < 0 || index >= m_chain.size())
        return {};
    QByteArray out = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = m_chain[index].toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 64)
        out += base64.mid(at, 64) + '\n';
    out += "-----END CERTIFICATE-----\n";
    return out;
}

} // namespace trust
