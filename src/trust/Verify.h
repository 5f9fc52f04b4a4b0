// Whether a certificate that a server presented (Probe.h) may be trusted without asking the
// operator: its chain must lead to an authority of the system's trust store, or of one extra
// authority file, and it must name the server as the operator typed it. When it does not, the
// verdict lists every doubt, so that the operator is told all of them at once. Called by the
// window after each probe.
#pragma once

#include "trust/Certificate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace trust {

enum class Doubt {
    SelfSigned,    // the chain ends in a certificate that signed itself and is not trusted
    UnknownIssuer, // the chain leads to no trusted authority
    OtherName,     // no acceptable name is among the certificate's names
    Expired,       // a certificate of the chain is past its notAfter
    NotYetValid,   // a certificate of the chain is before its notBefore
    BrokenChain,   // any other failure of the chain: a bad signature, a signer that may not
                   // sign certificates, a certificate not meant for servers
};

struct Verdict {
    bool trusted = false;
    // Empty when trusted; otherwise each doubt once, in the order of the enumeration.
    QList<Doubt> doubts;
    // When trusted: the PEM of the authority at the top of the verified chain, which the
    // driver is given as its only authority, so that the login reaches exactly what was judged.
    QByteArray anchorPem;

    bool has(Doubt d) const { return doubts.contains(d); }
};

// `acceptableNames` are the names the operator's server goes by, any one of which the
// certificate must carry: DNS names or IP addresses, e.g. {"127.0.0.1", "localhost"} for
// "(local)". The chain is checked at the current time against the system's authorities plus
// those in `extraCaFile` (PEM; ignored when empty, an unreadable file adds none).
Verdict verify(const Certificate& certificate, const QStringList& acceptableNames,
               const QString& extraCaFile);

// The extra authority file that the environment names in LOGSHRINK_CA_FILE (the tests' own
// authority), empty when it names none.
QString extraCaFileFromEnvironment();

// For a certificate that the operator accepts despite its doubts: the PEM of the top of the
// chain the server presented (for a self-signed certificate, the certificate itself), to be
// given to the driver as its authority. Empty for a null certificate.
QByteArray acceptedAnchorPem(const Certificate& certificate);

} // namespace trust
