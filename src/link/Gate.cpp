#include "link/Gate.h"

#include "db/ConnectionString.h"
#include "text/Visible.h"
#include "trust/Browser.h"
#include "trust/DriverConfig.h"
#include "trust/Probe.h"
#include "workflow/Wording.h"

#include <utility>

#include <QSysInfo>

namespace {

// One configuration for the driver for the whole run: the driver finds it through
// $FREETDSCONF, which is set once, before the first connection.
trust::DriverConfig* driverConfig(QString* failure)
{
    static std::unique_ptr<trust::DriverConfig> config;
    static QString why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        try {
            config = std::make_unique<trust::DriverConfig>();
        } catch (const std::exception& error) {
            why = QString::fromUtf8(error.what());
        }
    }
    if (!config && failure) {
        *failure = why;
    }
    return config.get();
}

// The names a server typed as the operator typed it goes by: the name itself, and for this
// machine ("(local)", ".", "localhost") every name this machine has.
QStringList acceptableNames(const db::ServerAddress& address)
{
    if (address.thisMachine) {
        QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("::1")};
        if (const QString machine = QSysInfo::machineHostName(); !machine.isEmpty()) {
            names << machine;
        }
        return names;
    }
    return {address.host};
}

QString failureLine(const trust::ProbeResult& probe, const QString& host, quint16 port)
{
    const QString shownHost = text::visible(host);
    switch (probe.failure) {
    case trust::ProbeFailure::NameNotResolved:
        return workflow::unknownHostLine(shownHost);
    case trust::ProbeFailure::Refused:
        return workflow::noServerAtPortLine(shownHost, port);
    case trust::ProbeFailure::TimedOut:
        return workflow::probeTimedOutLine(shownHost, port);
    case trust::ProbeFailure::NotTds:
        return workflow::notSqlServerLine(shownHost, port, text::visible(probe.reason));
    case trust::ProbeFailure::TlsHandshake:
        return workflow::handshakeFailedLine(shownHost, port, text::visible(probe.reason));
    case trust::ProbeFailure::Unreachable:
    case trust::ProbeFailure::None:
        break;
    }
    return text::visible(probe.reason);
}

Admission refused(const QString& line)
{
    return {Admission::Outcome::Refused, {}, line};
}

} // namespace

Gate::Gate()
{
    driverConfig(nullptr); // before any connection of the run
}

Gate::~Gate() = default;

void Gate::waiting(bool on) const
{
    if (m_waitHook) {
        m_waitHook(on);
    }
}

QString Gate::takeNotice()
{
    return std::exchange(m_notice, QString());
}

void Gate::forget()
{
    m_decisions.clear();
}

Admission Gate::admit(const QString& serverField, TrustAsker& asker,
                      std::chrono::milliseconds timeout)
{
    db::ServerAddress address;
    try {
        address = db::ServerAddress::parse(serverField);
    } catch (const std::exception&) {
        return {}; // the connect itself says what is wrong with the field
    }
    if (address.host.isEmpty()) {
        return {};
    }
    quint16 port = address.port ? quint16(*address.port) : 0;
    if (!address.port) {
        // The Browser is asked here rather than by the driver: the certificate is looked at on
        // the instance's port, and an unknown instance is told at once, with what there is.
        waiting(true);
        // Two tries and the list of instances, 900 ms each: an answer within three seconds.
        const trust::InstanceLookup lookup =
            trust::findInstance(address.host, address.instance, std::chrono::milliseconds(900), 2);
        waiting(false);
        const QString host = text::visible(address.host);
        const QString instance = text::visible(address.instance);
        switch (lookup.outcome) {
        case trust::InstanceLookup::Outcome::Found:
            port = lookup.port;
            break;
        case trust::InstanceLookup::Outcome::Unknown: {
            QStringList listed;
            for (const QString& name : lookup.instances) {
                listed << text::visible(name);
            }
            return refused(workflow::unknownInstanceLine(host, instance, listed));
        }
        case trust::InstanceLookup::Outcome::NoTcp:
            return refused(workflow::instanceWithoutTcpLine(host, instance));
        case trust::InstanceLookup::Outcome::NoAnswer:
            return refused(workflow::browserSilentLine(host, instance));
        case trust::InstanceLookup::Outcome::Failed:
            return refused(lookup.reason.isEmpty() ? workflow::unknownHostLine(host)
                                                   : text::visible(lookup.reason));
        }
    }

    const trust::ServerKey key{address.host, port};
    for (const Decision& decision : m_decisions) {
        if (decision.key == key) {
            return {Admission::Outcome::Admitted, decision.section, {}};
        }
    }
    return decide(key, acceptableNames(address), serverField.trimmed(), asker, timeout);
}

Admission Gate::decide(const trust::ServerKey& key, const QStringList& names,
                       const QString& serverText, TrustAsker& asker,
                       std::chrono::milliseconds timeout)
{
    QString configFailure;
    trust::DriverConfig* config = driverConfig(&configFailure);
    if (!config) {
        return refused(configFailure);
    }

    waiting(true);
    const trust::ProbeResult probe = trust::probe(key.host, key.port, timeout);
    waiting(false);
    if (probe.failure != trust::ProbeFailure::None) {
        return refused(failureLine(probe, key.host, key.port));
    }

    const trust::TrustStore store;
    const trust::TrustStore::Loaded loaded = store.load();
    const QString storeWarning =
        loaded.damaged ? workflow::trustFileIgnoredLine(text::visible(loaded.reason)) : QString();
    std::optional<trust::Answer> remembered;
    for (const trust::Entry& entry : loaded.entries) {
        if (entry.key == key) {
            remembered = entry.answer;
        }
    }
    const QString shownServer = text::visible(serverText);
    // An answer given "always" that could not be written still holds for this run; the operator
    // learns that it will be asked again.
    const auto keep = [this](const QString& failure) {
        if (!failure.isEmpty()) {
            m_notice = workflow::answerNotRememberedLine(text::visible(failure));
        }
    };

    trust::Transport transport{key.host, key.port, trust::Transport::Require, {}, false};
    QByteArray sha256;
    if (!probe.canEncrypt) {
        if (!remembered || remembered->kind != trust::Answer::Kind::PlainTextAllowed) {
            const TrustAsker::Answer answer = asker.askPlainText(shownServer, storeWarning);
            if (answer == TrustAsker::Answer::Cancel) {
                return {Admission::Outcome::Cancelled, {}, {}};
            }
            if (answer == TrustAsker::Answer::Always) {
                keep(store.remember(key, trust::Answer::plainTextAllowed()));
            }
        }
        // The server said it cannot encrypt; should it encrypt at login after all, so much
        // the better.
        transport.encryption = trust::Transport::Request;
    } else {
        const trust::Certificate& certificate = probe.certificate;
        sha256 = certificate.sha256();
        const trust::Verdict verdict =
            trust::verify(certificate, names, trust::extraCaFileFromEnvironment());
        if (verdict.has(trust::Doubt::Expired) || verdict.has(trust::Doubt::NotYetValid)) {
            // The driver refuses a certificate out of its dates even when it is the one pinned,
            // so there is nothing to accept: the operator learns why no login is possible.
            const QString format = QStringLiteral("yyyy-MM-dd HH:mm 'UTC'");
            return refused(workflow::certificateOutOfDateLine(
                certificate.notBefore().toString(format), certificate.notAfter().toString(format)));
        }
        if (verdict.trusted) {
            // The driver checks the name it connects to. A certificate trusted by another name of
            // this machine cannot pass that check, so the driver is handed the certificate itself
            // in place of its authority: no other certificate of that authority gets through.
            transport.checkHostname =
                trust::verify(certificate, {key.host}, trust::extraCaFileFromEnvironment()).trusted;
            transport.caPem = transport.checkHostname ? verdict.anchorPem : certificate.pem(0);
        } else {
            if (remembered && remembered->kind == trust::Answer::Kind::Certificate &&
                remembered->sha256 != sha256) {
                if (!asker.askChanged(shownServer, certificate,
                                      trust::fingerprintText(remembered->sha256), storeWarning)) {
                    return {Admission::Outcome::Cancelled, {}, {}};
                }
                keep(store.remember(key, trust::Answer::certificate(sha256)));
            } else if (!remembered || remembered->kind != trust::Answer::Kind::Certificate) {
                const TrustAsker::Answer answer =
                    asker.askUntrusted(shownServer, certificate, verdict.doubts, storeWarning);
                if (answer == TrustAsker::Answer::Cancel) {
                    return {Admission::Outcome::Cancelled, {}, {}};
                }
                if (answer == TrustAsker::Answer::Always) {
                    keep(store.remember(key, trust::Answer::certificate(sha256)));
                }
            }
            // The certificate itself is the driver's only authority, and its name was the
            // operator's to judge.
            transport.caPem = certificate.pem(0);
            transport.checkHostname = false;
        }
    }

    QString section;
    try {
        section = config->section(transport);
    } catch (const std::exception& error) {
        return refused(QString::fromUtf8(error.what()));
    }
    m_decisions.push_back({key, section, sha256});
    return {Admission::Outcome::Admitted, section, {}};
}

std::optional<QString> Gate::certificateChanged(const QString& section,
                                                std::chrono::milliseconds timeout)
{
    for (const Decision& decision : m_decisions) {
        if (decision.section != section || decision.sha256.isEmpty()) {
            continue;
        }
        waiting(true);
        const trust::ProbeResult probe =
            trust::probe(decision.key.host, decision.key.port, timeout);
        waiting(false);
        if (!probe.certificate.isNull() && probe.certificate.sha256() != decision.sha256) {
            return workflow::certificateChangedAtLoginLine();
        }
    }
    return std::nullopt;
}
