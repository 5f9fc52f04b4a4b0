// The program's freetds.conf as the real FreeTDS ODBC driver reads it, against test servers
// that show chosen certificates: the login reaches only the certificate that was pinned, with
// the whole session in TLS, and a server that cannot encrypt only when the operator allowed it.
#include "trust/DriverConfig.h"

#include "TestCertificates.h"
#include "db/Connection.h"
#include "rows/RowName.h"
#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using rows::PrintTo;
using trust::DriverConfig;
using trust::DriverConfigError;
using trust::Transport;

const QString kLogin = QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=;Data Source=x");

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Each test runs in a process of its own; its configuration goes under a runtime directory of
// its own too, so that it is removed whatever happens.
class DriverConfiguration : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qunsetenv("FREETDSCONF");
    }
    QTemporaryDir m_runtime;
};

// The certificates a test server can show, and the ones an operator can have pinned.
struct Certificates {
    certs::Identity own = certs::make({});
    certs::Identity stranger = certs::make({}); // the same names, another key
    certs::Identity otherName = certs::make({"db.other.example", "DNS:db.other.example"});
    certs::Identity authority = certs::make({"Test Issuing Authority", ""});
    certs::Identity leaf =
        certs::make({"localhost", "DNS:localhost,IP:127.0.0.1", false}, &authority);
    certs::Identity expired = certs::make(
        {"localhost", "DNS:localhost,IP:127.0.0.1", true, -30L * 24 * 3600, -24L * 3600});

    const certs::Identity& operator[](const std::string& name) const
    {
        static const std::map<std::string, const certs::Identity Certificates::*> members = {
            {"own", &Certificates::own},
            {"stranger", &Certificates::stranger},
            {"otherName", &Certificates::otherName},
            {"authority", &Certificates::authority},
            {"leaf", &Certificates::leaf},
            {"expired", &Certificates::expired}};
        return this->*members.at(name);
    }
};

const Certificates& certificates()
{
    static const Certificates made;
    return made;
}

// A 2022 that shows `shown` (encrypting the login or everything, as the client asks), or,
// with `shown` empty, a 2000 without a certificate.
std::unique_ptr<TestServer> serverShowing(const std::string& shown, const QTemporaryDir& dir)
{
    if (shown.empty())
        return std::make_unique<TestServer>(TestServer::catalogue("demo"));
    const std::string base = dir.path().toStdString() + "/" + shown;
    certs::writeFile(base + ".pem", certificates()[shown].certificatePem);
    certs::writeFile(base + ".key", certificates()[shown].keyPem);
    return std::make_unique<TestServer>(
        TestServer::catalogue("2022"), 0,
        std::vector<std::string>{"--certificate", base + ".pem", "--key", base + ".key"});
}

struct PinCase {
    const char* name;
    std::string shown;  // the server's certificate; empty: a 2000 that cannot encrypt
    std::string pinned; // what the CA file holds; empty: no CA file
    Transport::Encryption encryption;
    bool checkHostname;
    const char* tls; // the server's log of the login, or nullptr: the connection fails
};

class Pinning : public DriverConfiguration, public testing::WithParamInterface<PinCase> {};

TEST_P(Pinning, LetsTheLoginReachOnlyWhatWasTrusted)
{
    const PinCase& c = GetParam();
    QTemporaryDir files;
    const auto server = serverShowing(c.shown, files);
    DriverConfig config;
    Transport transport{
        QStringLiteral("127.0.0.1"), quint16(server->port()), c.encryption, {}, c.checkHostname};
    if (!c.pinned.empty())
        transport.caPem = QByteArray::fromStdString(certificates()[c.pinned].certificatePem);

    db::Connection connection;
    connection.setConnectionString(kLogin);
    connection.setConnectionTimeout(10);
    connection.setDriverSection(config.section(transport));
    if (c.tls) {
        ASSERT_NO_THROW(connection.setConnected(true));
        ASSERT_EQ(server->logins().size(), 1u);
        EXPECT_EQ(server->logins()[0]["tls"], c.tls);
    } else {
        EXPECT_THROW(connection.setConnected(true), db::Error);
        EXPECT_FALSE(connection.connected());
        EXPECT_TRUE(server->logins().empty()) << "the login reached the server";
    }
}

const PinCase kPinCases[] = {
    {"OwnSelfSignedPinned", "own", "own", Transport::Require, true, "session"},
    {"AnotherCertificatePinned", "own", "stranger", Transport::Require, true, nullptr},
    {"OtherNameHostnameUnchecked", "otherName", "otherName", Transport::Require, false, "session"},
    {"OtherNameHostnameChecked", "otherName", "otherName", Transport::Require, true, nullptr},
    // GnuTLS trusts a certificate that the CA file itself holds: a leaf can be pinned without
    // the authority that issued it, and so can that authority.
    {"LeafPinnedWithoutItsAuthority", "leaf", "leaf", Transport::Require, true, "session"},
    {"AuthorityOfTheLeafPinned", "leaf", "authority", Transport::Require, true, "session"},
    {"ExpiredCertificatePinned", "expired", "expired", Transport::Require, true, nullptr},
    // Request with a CA still checks the certificate of a server that encrypts the login.
    {"AnotherCertificatePinnedWithRequest", "own", "stranger", Transport::Request, true, nullptr},
    {"CannotEncryptRequestedWithoutCa", "", "", Transport::Request, true, "none"},
    {"CannotEncryptRequired", "", "own", Transport::Require, true, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Trust, Pinning, testing::ValuesIn(kPinCases), rows::name);

// What the program sees when the certificate is not the pinned one, beside the failures it
// must not take for it: the driver names no TLS cause, but 20002 without 20009 (no server) or
// a server's 18456 (login refused) is the handshake.
TEST_F(DriverConfiguration, CertificateMismatchIsUnableToConnectWithConnectionFailed)
{
    QTemporaryDir files;
    const auto server = serverShowing("own", files);
    DriverConfig config;
    db::Connection connection;
    connection.setConnectionString(kLogin);
    connection.setDriverSection(
        config.section({QStringLiteral("127.0.0.1"), quint16(server->port()), Transport::Require,
                        QByteArray::fromStdString(certificates().stranger.certificatePem), true}));
    try {
        connection.setConnected(true);
        FAIL() << "connected to a certificate that was not pinned";
    } catch (const db::Error& error) {
        const auto& records = error.records();
        ASSERT_GE(records.size(), 2u) << error.what();
        EXPECT_EQ(records[0].state, u"08001");
        EXPECT_TRUE(records[0].message.endsWith(u"Unable to connect to data source"));
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].state, u"01000");
            EXPECT_EQ(records[i].native, 20002);
            EXPECT_TRUE(records[i].message.endsWith(u"Adaptive Server connection failed"));
        }
    }
}

// The driver looks $FREETDSCONF up and opens the file at every connect: a configuration made
// after a first connection is read, and so is a section added after a connection through it.
TEST_F(DriverConfiguration, ConfigurationIsReadAtEveryConnect)
{
    QTemporaryDir files;
    const auto first = serverShowing("own", files);
    const auto second = serverShowing("leaf", files);
    probe::Connection before;
    ASSERT_EQ(before.connect(probe::connectionString(first->port(), "sa", "")), probe::Rc::Success);

    DriverConfig config;
    const QByteArray own = QByteArray::fromStdString(certificates().own.certificatePem);
    const QByteArray leaf = QByteArray::fromStdString(certificates().leaf.certificatePem);
    for (const auto& [server, pem] : {std::pair{first.get(), own}, std::pair{second.get(), leaf}}) {
        db::Connection connection;
        connection.setConnectionString(kLogin);
        connection.setDriverSection(config.section(
            {QStringLiteral("localhost"), quint16(server->port()), Transport::Require, pem, true}));
        ASSERT_NO_THROW(connection.setConnected(true)) << server->port();
        EXPECT_EQ(server->logins().back()["tls"], "session");
    }
}

// Why the connection string names the section alone: its keys are applied after the section's
// and win, so a PORT or an Encryption in it would undo what the section says.
TEST_F(DriverConfiguration, KeysOfTheStringOverrideTheSection)
{
    QTemporaryDir files;
    const auto server = serverShowing("own", files);
    DriverConfig config;
    const QString section =
        config.section({QStringLiteral("127.0.0.1"), 1, Transport::Require,
                        QByteArray::fromStdString(certificates().own.certificatePem), true});
    probe::Connection connection;
    ASSERT_EQ(connection.connect("DRIVER={FreeTDS};SERVERNAME={" + section.toStdString() +
                                 "};PORT=" + std::to_string(server->port()) +
                                 ";Encryption=request;UID=sa;PWD=;"),
              probe::Rc::Success);
    EXPECT_EQ(server->logins().back()["tls"], "login") << "not the section's require";
}

TEST_F(DriverConfiguration, KeepsOneSectionPerTransport)
{
    DriverConfig config;
    const QByteArray pem = QByteArray::fromStdString(certificates().own.certificatePem);
    const Transport a{QStringLiteral("db1"), 1433, Transport::Require, pem, true};
    Transport b = a;
    b.checkHostname = false;
    const Transport plain{QStringLiteral("db1"), 1433, Transport::Request, {}, true};

    EXPECT_EQ(config.section(a), u"logshrink1");
    EXPECT_EQ(config.section(b), u"logshrink2");
    EXPECT_EQ(config.section(plain), u"logshrink3");
    EXPECT_EQ(config.section(a), u"logshrink1");

    QFile conf(config.filePath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(conf.readAll());
    EXPECT_EQ(text.count(u"[logshrink"), 3);
    EXPECT_EQ(text.count(u"ca file = "), 2) << "Request without a CA names no CA file";
}

TEST_F(DriverConfiguration, FilesArePrivateAndGoWithTheConfiguration)
{
    QString dir;
    QString caFile;
    {
        DriverConfig config;
        EXPECT_EQ(qgetenv("FREETDSCONF"), QFile::encodeName(config.filePath()));
        dir = QFileInfo(config.filePath()).absolutePath();
        EXPECT_TRUE(dir.startsWith(m_runtime.path() + u'/')) << dir.toStdString();
        config.section({QStringLiteral("db1"), 1433, Transport::Require,
                        QByteArray::fromStdString(certificates().own.certificatePem), true});
        caFile = dir + QStringLiteral("/logshrink1-ca.pem");
        EXPECT_EQ(modeOf(dir), 0700);
        EXPECT_EQ(modeOf(config.filePath()), 0600);
        EXPECT_EQ(modeOf(caFile), 0600);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "no temporary file is left beside them";
    }
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(qEnvironmentVariableIsSet("FREETDSCONF"));
}

TEST_F(DriverConfiguration, WithoutRuntimeDirectoryGoesToAPrivateTemporaryOne)
{
    qunsetenv("XDG_RUNTIME_DIR");
    DriverConfig config;
    const QString dir = QFileInfo(config.filePath()).absolutePath();
    EXPECT_TRUE(dir.startsWith(QDir::tempPath())) << dir.toStdString();
    EXPECT_EQ(modeOf(dir), 0700);
}

struct RefusedCase {
    const char* name;
    Transport transport;
};

class Refusing : public DriverConfiguration, public testing::WithParamInterface<RefusedCase> {};

// Each of these would make the driver trust something else than what was decided: no CA file
// accepts any certificate; a `;`, `#` or blank in a value ends or folds it.
TEST_P(Refusing, WhatTheDriverWouldReadOtherwise)
{
    DriverConfig config;
    EXPECT_THROW(config.section(GetParam().transport), DriverConfigError);
    QFile conf(config.filePath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(conf.readAll().contains("[logshrink")) << "nothing half-written";
}

const QByteArray kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const RefusedCase kRefused[] = {
    {"RequireWithoutCa", {QStringLiteral("db1"), 1433, Transport::Require, {}, true}},
    {"HostWithSemicolon", {QStringLiteral("db1;x"), 1433, Transport::Require, kPem, true}},
    {"HostWithBlank", {QStringLiteral("db 1"), 1433, Transport::Require, kPem, true}},
    {"HostWithNewline", {QStringLiteral("db1\n[global]"), 1433, Transport::Request, {}, true}},
    {"NoPort", {QStringLiteral("db1"), 0, Transport::Require, kPem, true}},
    {"CaThatIsNoPem", {QStringLiteral("db1"), 1433, Transport::Require, "\x30\x82\x01", true}},
};

INSTANTIATE_TEST_SUITE_P(Trust, Refusing, testing::ValuesIn(kRefused), rows::name);

} // namespace
