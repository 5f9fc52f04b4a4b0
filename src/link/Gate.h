// The check before every login: the server is looked at on a connection of the program's own
// (its SQL Browser for a named instance, then its PRELOGIN and certificate), and the login goes
// only where the certificate was trusted, remembered or accepted by the operator, or where the
// operator allowed a server that cannot encrypt. What was decided is handed to the driver as a
// section of its configuration (encryption required, the trusted certificate as its only
// authority), so that a different certificate at login time fails the connection. Decisions
// hold per server and port for the run, until the server field is edited.
#pragma once

#include "db/Connection.h"
#include "trust/Certificate.h"
#include "trust/TrustStore.h"
#include "trust/Verify.h"

#include <chrono>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

// The operator, where the check needs a decision of theirs. storeWarning, when not empty, says
// that the remembered answers could not be read and were ignored.
class TrustAsker {
public:
    enum class Answer { OnlyThisTime, Always, Cancel };
    virtual ~TrustAsker() = default;
    // A certificate that nothing trusted: why not, and what it is.
    virtual Answer askUntrusted(const QString& server, const trust::Certificate& certificate,
                                const QList<trust::Doubt>& doubts, const QString& storeWarning) = 0;
    // The server presents another certificate than the one remembered for it: true connects
    // (and remembers the new one).
    virtual bool askChanged(const QString& server, const trust::Certificate& certificate,
                            const QString& rememberedFingerprint, const QString& storeWarning) = 0;
    // A server that cannot encrypt: the login and password would travel readable.
    virtual Answer askPlainText(const QString& server, const QString& storeWarning) = 0;
};

struct Admission {
    enum class Outcome {
        Admitted,  // section names how the driver is to reach the server
        Unchecked, // the server field names no server to look at; the driver says why
        Cancelled, // the operator said no: nothing more is sent
        Refused,   // the server could not be looked at; failure says why, on one line
    };
    Outcome outcome = Outcome::Unchecked;
    QString section;
    QString failure;
};

class Gate {
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Called with true while the gate waits for the network, and false after.
    void setWaitHook(db::WaitHook hook) { m_waitHook = std::move(hook); }

    // Looks at the server the server field (a connection string's Data Source) names, asking
    // the operator where needed, within about `timeout` for each look.
    Admission admit(const QString& serverField, TrustAsker& asker,
                    std::chrono::milliseconds timeout);

    // After a login that failed through an admitted section: the line that says so when the
    // server now presents a certificate other than the one admitted; else nothing.
    std::optional<QString> certificateChanged(const QString& section,
                                              std::chrono::milliseconds timeout);

    // What the operator should still be told after the last admit, once: an answer given
    // "always" that could not be remembered. Empty when there is nothing.
    QString takeNotice();

    // Forgets every decision of the run: the server field changed.
    void forget();

private:
    struct Decision {
        trust::ServerKey key;
        QString section;
        QByteArray sha256; // of the certificate admitted; empty for a server without TLS
    };

    Admission decide(const trust::ServerKey& key, const QStringList& names,
                     const QString& serverText, TrustAsker& asker,
                     std::chrono::milliseconds timeout);
    void waiting(bool on) const;

    std::vector<Decision> m_decisions;
    QString m_notice;
    db::WaitHook m_waitHook;
};
