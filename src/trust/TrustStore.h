// The operator's remembered answers about servers: "this certificate is the one, always" or
// "this server cannot encrypt and I allow it, always". The connect path asks it before it shows
// a certificate to the operator, and records the operator's "always" in it.
//
// One small text file, $XDG_CONFIG_HOME/logshrink/trusted-servers ($HOME/.config when the
// variable is unset or empty), one line per server and port:
//
//     # comments and blank lines are ignored
//     db01.example.com,1433 sha256 AB:CD:…:EF      (32 bytes of the certificate's SHA-256)
//     legacy2000,1433 plain-text-allowed
//
// It is the only file the program writes in the operator's home, and only when `remember` is
// called. A file that is damaged in any way is ignored whole: a half-understood list of trusted
// certificates would trust the wrong one or forget the right one without saying so.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace trust {

// A server as the operator reaches it. The host is compared without case (host names are).
struct ServerKey {
    QString host;
    quint16 port = 0;

    friend bool operator==(const ServerKey& a, const ServerKey& b)
    {
        return a.port == b.port && a.host.compare(b.host, Qt::CaseInsensitive) == 0;
    }
};

struct Answer {
    enum class Kind { Certificate, PlainTextAllowed };
    Kind kind = Kind::Certificate;
    QByteArray sha256; // for Certificate: the certificate's SHA-256 (DER), 32 bytes

    static Answer certificate(const QByteArray& sha256) { return {Kind::Certificate, sha256}; }
    static Answer plainTextAllowed() { return {Kind::PlainTextAllowed, {}}; }
    friend bool operator==(const Answer&, const Answer&) = default;
};

struct Entry {
    ServerKey key;
    Answer answer;
    friend bool operator==(const Entry&, const Entry&) = default;
};

class TrustStore {
public:
    // The file the program uses; tests and tools may name another.
    static QString defaultPath();
    explicit TrustStore(QString path = defaultPath());

    QString path() const { return m_path; }

    struct Loaded {
        std::vector<Entry> entries; // empty when the file is missing or damaged
        bool damaged = false;
        QString reason; // for a damaged file: one line, naming the file and what is wrong
    };
    // Never throws: a missing file is no answers, anything else wrong is a damaged file.
    Loaded load() const;

    // The answer remembered for `key`, if the file is sound and holds one.
    std::optional<Answer> find(const ServerKey& key) const;

    // Replaces the line of `key` with `answer`, keeping every other line and comment of a sound
    // file and starting afresh over a damaged one; the file is replaced atomically. Makes the
    // directory (0700) and the file (0600) as needed. Returns empty on success, else one line
    // saying why nothing was written (a key that cannot be written as a line among them).
    [[nodiscard]] QString remember(const ServerKey& key, const Answer& answer) const;

    // One line of the file, without its line break, as `remember` writes it; empty when the key
    // or the answer cannot be written (a host with blanks, commas or `#`, a port of 0, a digest
    // that is not 32 bytes).
    static QString line(const Entry& entry);

private:
    QString m_path;
};

} // namespace trust
