/*
 * Keeps the operator's remembered answers per server in a line-based text file. Each line that is
 * neither blank nor starts with # reads HOST,PORT followed by either plain-text-allowed or sha256
 * and 32 colon-separated hex bytes. parse reads the file through readPrivateFile and keeps every
 * raw line plus the line index of each entry. A refused read, a NUL byte, a bad line or a repeated
 * key marks the whole file damaged, with no entries. load and find parse the file again on each
 * call. remember rewrites the whole file: it replaces a matching entry in place and keeps
 * comments, or starts from a fresh header when the file was damaged.
 */
#include "trust/TrustStore.h"

#include "trust/Certificate.h"
#include "trust/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace trust {

namespace {

// Far more than any operator's list of servers; a larger file is not one we wrote.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
// A SHA-256 digest is 32 bytes, written as 32 colon-separated pairs of hex digits.
constexpr int kDigestBytes = 32;

const QString kSha256 = QStringLiteral("sha256");
const QString kPlainTextAllowed = QStringLiteral("plain-text-allowed");

bool isComment(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// A host as it can stand in a line: no blank (the field separator), comma (the port's) or `#`
// (a comment's start), and nothing unprintable.
bool writableHost(const QString& host)
{
    if (host.isEmpty()) {
        return false;
    }
    for (const QChar c : host) {
        // isSpace covers tabs and every other blank, and isPrint rejects control characters.
        if (c.isSpace() || c == u',' || c == u'#' || !c.isPrint()) {
            return false;
        }
    }
    return true;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<QByteArray> parseFingerprint(const QString& text)
{
    // Each of the 32 parts must be exactly two hex digits; a trailing colon gives 33 parts and
    // fails. fromHex then yields exactly 32 bytes.
    const QStringList pairs = text.split(u':');
    if (pairs.size() != kDigestBytes) {
        return std::nullopt;
    }
    QByteArray hex;
    for (const QString& pair : pairs) {
        if (pair.size() != 2 || !isHexDigit(pair[0]) || !isHexDigit(pair[1])) {
            return std::nullopt;
        }
        hex += pair.toLatin1();
    }
    return QByteArray::fromHex(hex);
}

std::optional<ServerKey> parseKey(const QString& text)
{
    const qsizetype comma = text.lastIndexOf(u',');
    // A missing comma gives -1 and an empty host gives 0, so both are rejected.
    if (comma <= 0) {
        return std::nullopt;
    }
    ServerKey key{text.left(comma), 0};
    const QString port = text.mid(comma + 1);
    bool ok = false;
    const uint value = port.toUInt(&ok, 10);
    // Digits only: toUInt would take "+1433" and " 1433" as well.
    if (!ok || value == 0 || value > 65535 || port.front() < u'0' || port.front() > u'9' ||
        !writableHost(key.host)) {
        return std::nullopt;
    }
    key.port = quint16(value);
    return key;
}

// The entry of one line that is not a comment, or the reason it is none.
std::optional<Entry> parseLine(const QString& trimmed, QString* problem)
{
    // Tabs have already become spaces, and empty parts are skipped, so any run of blanks separates
    // two fields.
    const QStringList fields = trimmed.split(QChar(u' '), Qt::SkipEmptyParts);
    const auto key = fields.isEmpty() ? std::nullopt : parseKey(fields[0]);
    if (!key) {
        *problem = QStringLiteral("it does not start with HOST,PORT");
        return std::nullopt;
    }
    // Only exactly two or exactly three fields form an entry; any extra field makes the line
    // damaged.
    if (fields.size() == 2 && fields[1] == kPlainTextAllowed) {
        return Entry{*key, Answer::plainTextAllowed()};
    }
    if (fields.size() == 3 && fields[1] == kSha256) {
        if (const auto digest = parseFingerprint(fields[2])) {
            return Entry{*key, Answer::certificate(*digest)};
        }
        *problem = QStringLiteral("its fingerprint is not 32 hexadecimal bytes");
        return std::nullopt;
    }
    *problem = QStringLiteral("it says neither \"sha256 FINGERPRINT\" nor \"plain-text-allowed\"");
    return std::nullopt;
}

struct Parsed {
    QStringList lines; // every line, comments included, for a rewrite that keeps them
    std::vector<qsizetype> entryLine; // the line of each entry
    TrustStore::Loaded loaded;
};

Parsed parse(const QString& path)
{
    Parsed parsed;
    TrustStore::Loaded& loaded = parsed.loaded;
    const FileRead read = readPrivateFile(path, kMaxFileBytes);
    if (read.outcome == FileRead::Outcome::Missing) {
        return parsed;
    }
    const auto damaged = [&](const QString& reason) {
        // Whatever lines and entries were gathered are discarded, so a damaged file yields no
        // entries, and remember rewrites it from nothing.
        parsed = Parsed{};
        parsed.loaded.damaged = true;
        parsed.loaded.reason = reason;
        return parsed;
    };
    if (read.outcome == FileRead::Outcome::Refused) {
        return damaged(read.reason);
    }
    if (read.bytes.contains('\0')) {
        return damaged(QStringLiteral("%1 is not a text file").arg(path));
    }
    parsed.lines = QString::fromUtf8(read.bytes).split(u'\n');
    // "a\nb\n" splits into "a", "b" and "", so the last empty part is dropped; otherwise the
    // rewrite would add a blank line.
    if (!parsed.lines.isEmpty() && parsed.lines.back().isEmpty()) {
        parsed.lines.removeLast(); // the last line's break
    }
    for (qsizetype i = 0; i < parsed.lines.size(); ++i) {
        QString text = parsed.lines[i];
        // The stored line keeps its \r; only the copy that is parsed loses it.
        if (text.endsWith(u'\r')) {
            text.chop(1);
        }
        text.replace(u'\t', u' ');
        const QString trimmed = text.trimmed();
        if (isComment(trimmed)) {
            continue;
        }
        QString problem;
        const auto entry = parseLine(trimmed, &problem);
        if (!entry) {
            return damaged(QStringLiteral("%1, line %2: %3").arg(path).arg(i + 1).arg(problem));
        }
        for (const Entry& earlier : loaded.entries) {
            // Two answers for one server: neither can be taken as the operator's.
            if (earlier.key == entry->key) {
                return damaged(QStringLiteral("%1, line %2: %3,%4 is listed twice")
                                   .arg(path)
                                   .arg(i + 1)
                                   .arg(entry->key.host)
                                   .arg(entry->key.port));
            }
        }
        loaded.entries.push_back(*entry);
        // entryLine[i] is the index into lines of entries[i], which lets remember overwrite that
        // exact line.
        parsed.entryLine.push_back(i);
    }
    return parsed;
}

} // namespace

QString TrustStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value as well as an empty one.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        // With XDG_CONFIG_HOME unset, the file is $HOME/.config/logshrink/trusted-servers.
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/logshrink/trusted-servers");
}

TrustStore::TrustStore(QString path) : m_path(std::move(path)) {}

TrustStore::Loaded TrustStore::load() const
{
    return parse(m_path).loaded;
}

std::optional<Answer> TrustStore::find(const ServerKey& key) const
{
    // A damaged or missing file has no entries, so find returns nullopt for every key.
    for (const Entry& entry : load().entries) {
        if (entry.key == key) {
            return entry.answer;
        }
    }
    return std::nullopt;
}

QString TrustStore::line(const Entry& entry)
{
    // The host gets the same checks parseKey applies, and port 0 is refused just as parseKey
    // refuses it.
    if (!writableHost(entry.key.host) || entry.key.port == 0) {
        return {};
    }
    const QString key = QStringLiteral("%1,%2").arg(entry.key.host).arg(entry.key.port);
    if (entry.answer.kind == Answer::Kind::PlainTextAllowed) {
        return key + u' ' + kPlainTextAllowed;
    }
    // Only a certificate answer whose digest is exactly 32 bytes can be written.
    if (entry.answer.sha256.size() != kDigestBytes) {
        return {};
    }
    return key + u' ' + kSha256 + u' ' + fingerprintText(entry.answer.sha256);
}

QString TrustStore::remember(const ServerKey& key, const Answer& answer) const
{
    const QString newLine = line(Entry{key, answer});
    if (newLine.isEmpty()) {
        return QStringLiteral("the answer for \"%1\", port %2 cannot be written down")
            .arg(key.host)
            .arg(key.port);
    }
    Parsed parsed = parse(m_path);
    // A damaged file is replaced whole, so its lines and comments are dropped along with its
    // entries.
    QStringList lines = parsed.loaded.damaged ? QStringList() : parsed.lines;
    bool replaced = false;
    // parse rejects repeated keys, so at most one entry matches here.
    for (std::size_t i = 0; i < parsed.loaded.entries.size(); ++i) {
        if (parsed.loaded.entries[i].key == key) {
            lines[parsed.entryLine[i]] = newLine;
            replaced = true;
        }
    }
    if (!replaced) {
        // The header comment is written only when the file starts out empty, missing or damaged.
        if (lines.isEmpty()) {
            lines << QStringLiteral("# Servers whose certificate (or whose lack of encryption) "
                                    "the operator of logshrink accepted for good.");
        }
        lines << newLine;
    }
    // The directory and any missing parents are made 0700 before the file is written into them.
    if (const QString problem = makePrivateDirectory(QFileInfo(m_path).absolutePath());
        !problem.isEmpty()) {
        return problem;
    }
    // Lines are joined with \n and end with a final newline, which parse strips again when it next
    // reads the file.
    return writePrivateFile(m_path, (lines.join(u'\n') + u'\n').toUtf8());
}

} // namespace trust
