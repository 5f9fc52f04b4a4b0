// What a server presented in its TLS handshake, as the trust layer and the window read it: the
// chain as it came (leaf first), with the leaf's names, dates and fingerprint ready to show to an
// operator who is asked whether to trust it. Made by trust::probe (Probe.h), judged by
// trust::verify (Verify.h).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace trust {

// A SHA-256 digest as certificate viewers show it: upper-case hex pairs joined by ':'.
QString fingerprintText(const QByteArray& sha256);

class Certificate {
public:
    // A null certificate: the server presented none.
    Certificate() = default;

    // The chain as the server sent it, each certificate DER-encoded, leaf first. A chain whose
    // leaf is not a certificate gives a null Certificate; certificates after the leaf are kept
    // as they came, for the verification to use or reject.
    static Certificate fromDerChain(QList<QByteArray> chain);
    // One or more PEM certificates, leaf first (as a certificate file holds them).
    static Certificate fromPem(const QByteArray& pem);

    bool isNull() const { return m_chain.isEmpty(); }

    QByteArray leafDer() const { return m_chain.value(0); }
    const QList<QByteArray>& chainDer() const { return m_chain; }

    // The leaf's names on one line each, the common name first, e.g.
    // "CN=db01.corp.example, O=Example, C=DE".
    QString subject() const { return m_subject; }
    QString issuer() const { return m_issuer; }
    // In UTC.
    QDateTime notBefore() const { return m_notBefore; }
    QDateTime notAfter() const { return m_notAfter; }
    // SHA-256 of the leaf's DER as upper-case hex pairs joined by ':', as certificate viewers
    // show it, so that an operator can compare it with what the server's administrator reads.
    QString sha256Fingerprint() const { return fingerprintText(m_sha256); }
    // The same digest as bytes, as the remembered answers keep it.
    QByteArray sha256() const { return m_sha256; }

    // The PEM of the chain's certificate at `index` (0 the leaf); empty when there is none.
    QByteArray pem(qsizetype index = 0) const;

    friend bool operator==(const Certificate& a, const Certificate& b)
    {
        return a.m_chain == b.m_chain;
    }

private:
    QList<QByteArray> m_chain;
    QString m_subject;
    QString m_issuer;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
    QByteArray m_sha256;
};

} // namespace trust
