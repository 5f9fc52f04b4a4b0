#include "trust/DriverConfig.h"

#include "trust/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace trust {

namespace {

// The driver reads its configuration with fgets into 256 bytes: a longer line goes on as a
// second line. It ends a value at `;` or `#` and folds runs of blanks into one. A path or a
// host that cannot pass through that intact is refused rather than written.
constexpr qsizetype kMaxConfLine = 255;
constexpr qsizetype kMaxDirectory = 160;

bool confSafe(const QString& value)
{
    for (const QChar c : value) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u';' || c == u'#') {
            return false;
        }
    }
    return true;
}

// Letters, digits and what names and addresses (IPv6 and its zone among them) are made of.
bool hostSafe(const QString& host)
{
    if (host.isEmpty() || host.size() > 128) {
        return false;
    }
    for (const QChar c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_' ||
                        c == u':' || c == u'%';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool pemSafe(const QByteArray& pem)
{
    for (const char c : pem) {
        if ((c < 0x20 || c >= 0x7F) && c != '\n' && c != '\r') {
            return false;
        }
    }
    return pem.contains("-----BEGIN CERTIFICATE-----");
}

QByteArray caFileLine(const QString& path)
{
    return "\tca file = " + QFile::encodeName(path) + '\n';
}

// A private directory for the run: under $XDG_RUNTIME_DIR, which is the user's alone and
// emptied at logout, when it is usable; else under the temporary directory.
std::unique_ptr<QTemporaryDir> makeDirectory()
{
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        bases << runtime;
    }
    bases << QDir::tempPath();
    for (const QString& base : bases) {
        const QString pattern = QDir::cleanPath(base) + QStringLiteral("/logshrink-XXXXXX");
        if (!confSafe(pattern) || pattern.size() > kMaxDirectory) {
            continue;
        }
        auto dir = std::make_unique<QTemporaryDir>(pattern);
        if (dir->isValid() &&
            QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner)) {
            return dir;
        }
    }
    throw DriverConfigError(
        "cannot make a private directory for the driver's configuration under $XDG_RUNTIME_DIR "
        "or " +
        QDir::tempPath().toStdString());
}

} // namespace

DriverConfig::DriverConfig() : m_dir(makeDirectory())
{
    m_filePath = m_dir->filePath(QStringLiteral("freetds.conf"));
    if (const QString problem = writePrivateFile(m_filePath, text()); !problem.isEmpty()) {
        throw DriverConfigError(problem.toStdString());
    }
    m_hadFormerValue = qEnvironmentVariableIsSet("FREETDSCONF");
    m_formerValue = qgetenv("FREETDSCONF");
    qputenv("FREETDSCONF", QFile::encodeName(m_filePath));
}

DriverConfig::~DriverConfig()
{
    if (m_hadFormerValue) {
        qputenv("FREETDSCONF", m_formerValue);
    } else {
        qunsetenv("FREETDSCONF");
    }
    // m_dir removes the directory and everything in it.
}

QString DriverConfig::section(const Transport& transport)
{
    for (const Section& s : m_sections) {
        if (s.transport == transport) {
            return s.name;
        }
    }
    if (!hostSafe(transport.host)) {
        throw DriverConfigError("the host \"" + transport.host.toStdString() +
                                "\" cannot be written into the driver's configuration");
    }
    if (transport.port == 0) {
        throw DriverConfigError("no port was given for " + transport.host.toStdString());
    }
    if (transport.encryption == Transport::Require && transport.caPem.isEmpty()) {
        // The driver accepts any certificate when it has no CA file: "require" would encrypt
        // to whoever answers.
        throw DriverConfigError("encryption is required for " + transport.host.toStdString() +
                                " but no trusted certificate was given");
    }
    if (!transport.caPem.isEmpty() && !pemSafe(transport.caPem)) {
        throw DriverConfigError("the trusted certificates for " + transport.host.toStdString() +
                                " are not PEM text");
    }

    Section added{transport, QStringLiteral("logshrink%1").arg(m_sections.size() + 1), {}};
    if (!transport.caPem.isEmpty()) {
        added.caFile = m_dir->filePath(added.name + QStringLiteral("-ca.pem"));
        if (caFileLine(added.caFile).size() > kMaxConfLine) {
            throw DriverConfigError("the path " + added.caFile.toStdString() +
                                    " is too long for the driver's configuration");
        }
        if (const QString problem = writePrivateFile(added.caFile, transport.caPem);
            !problem.isEmpty()) {
            throw DriverConfigError(problem.toStdString());
        }
    }
    m_sections.push_back(added);
    if (const QString problem = writePrivateFile(m_filePath, text()); !problem.isEmpty()) {
        m_sections.pop_back();
        QFile::remove(added.caFile);
        throw DriverConfigError(problem.toStdString());
    }
    return added.name;
}

QByteArray DriverConfig::text() const
{
    QByteArray out =
        "# The driver configuration of one run of logshrink, for its own connections.\n"
        "# Rewritten whole at every change; removed when the program ends.\n";
    for (const Section& s : m_sections) {
        const Transport& t = s.transport;
        out += "\n[" + s.name.toLatin1() + "]\n";
        out += "\thost = " + t.host.toLatin1() + '\n';
        out += "\tport = " + QByteArray::number(t.port) + '\n';
        // Said here because the section is the only one the driver reads: neither the system
        // file's [global] nor ~/.freetds.conf is read once this file holds the section.
        out += "\ttds version = auto\n";
        out += t.encryption == Transport::Require ? "\tencryption = require\n"
                                                  : "\tencryption = request\n";
        if (!s.caFile.isEmpty()) {
            out += caFileLine(s.caFile);
        }
        out += t.checkHostname ? "\tcheck certificate hostname = yes\n"
                               : "\tcheck certificate hostname = no\n";
    }
    return out;
}

} // namespace trust
