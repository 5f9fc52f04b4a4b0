// The probe against test servers of several generations and encryption settings, and against
// hand-made listeners for what the field has besides: closed and silent ports, services that
// are not SQL Server, broken TLS, and the TLS 1.0 of old servers.

#include "trust/Probe.h"

#include "FakeServer.h"
#include "Printers.h"
#include "rows/RowName.h"
#include "testserver/Command.h"
#include "testserver/TestAuthority.h"
#include "testserver/TestServer.h"
#include "trust/Verify.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <optional>

using namespace std::chrono_literals;
using Kind = TestAuthority::Kind;

namespace {

using rows::PrintTo;

std::string catalogueWith(const std::string& version, const char* encryption)
{
    nlohmann::json j = nlohmann::json::parse(TestServer::catalogue("demo"));
    j["version"] = version;
    if (encryption)
        j["encryption"] = encryption;
    return j.dump();
}

// What OpenSSL's own tool says of the file, to hold the probe's reading against.
std::string opensslFingerprint(const std::string& certPath)
{
    const std::string out = command::run("openssl x509 -noout -fingerprint -sha256 -in " +
                                         command::shellQuoted(certPath))
                                .text;
    const auto eq = out.find('=');
    return eq == std::string::npos ? out : out.substr(eq + 1, out.find_last_not_of("\r\n") - eq);
}

struct ServerCase {
    const char* name;
    const char* version;
    const char* encryption;          // null: the generation's default
    std::optional<Kind> certificate; // none: the server makes its own
    const char* host;
    bool canEncrypt;
    const char* subject; // of the certificate read; null when there is none
};

class ProbeServer : public testing::TestWithParam<ServerCase> {};

} // namespace

TEST_P(ProbeServer, ReadsWhetherAndWithWhatTheServerEncrypts)
{
    const ServerCase& c = GetParam();
    const TestAuthority& ca = TestAuthority::instance();
    TestServer server(catalogueWith(c.version, c.encryption), 0,
                      c.certificate ? ca.serverArgs(*c.certificate) : std::vector<std::string>{});

    const trust::ProbeResult r = trust::probe(c.host, server.port(), 5s);

    EXPECT_EQ(r.failure, trust::ProbeFailure::None) << r.reason.toStdString();
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.canEncrypt, c.canEncrypt);
    EXPECT_EQ(r.certificate.isNull(), !c.subject);
    if (!c.subject) {
        EXPECT_TRUE(r.protocol.isEmpty());
        return;
    }
    // SQL Server speaks TLS 1.2 inside PRELOGIN, and so does the test server.
    EXPECT_EQ(r.protocol, "TLSv1.2");
    EXPECT_EQ(r.certificate.subject(), c.subject);
    EXPECT_EQ(r.certificate.chainDer().size(), 1);
    EXPECT_LE(r.certificate.notBefore(), QDateTime::currentDateTimeUtc());
    EXPECT_GT(r.certificate.notAfter(), QDateTime::currentDateTimeUtc());
    if (c.certificate) {
        const TestAuthority::Files& given = ca.serverCertificate(*c.certificate);
        EXPECT_EQ(r.certificate.sha256Fingerprint().toStdString(),
                  opensslFingerprint(given.certPath));
        EXPECT_EQ(r.certificate.pem().toStdString(), given.pem);
    }
    // The probe logs in nowhere.
    EXPECT_TRUE(server.logins().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ProbeServer,
    testing::Values(
        ServerCase{"Sql2022WithItsOwnCertificate", "16.0.4085.2", nullptr, std::nullopt,
                   "127.0.0.1", true, "CN=SSL_Self_Signed_Fallback"},
        ServerCase{"Sql2022SelfSignedGiven", "16.0.4085.2", nullptr, Kind::SelfSigned, "127.0.0.1",
                   true, "CN=localhost, O=logshrink tests"},
        // "localhost" resolves to ::1 too, where nothing listens: the next address is tried.
        ServerCase{"Sql2022ByName", "16.0.4085.2", nullptr, Kind::Local, "localhost", true,
                   "CN=localhost, O=logshrink tests"},
        ServerCase{"Sql2016Forced", "13.0.5026.0", "forced", Kind::OtherName, "127.0.0.1", true,
                   "CN=db.example.test, O=logshrink tests"},
        ServerCase{"Sql2000WithoutCertificate", "8.00.2039", "none", std::nullopt, "127.0.0.1",
                   false, nullptr}),
    rows::name);

namespace {

enum class Listener { Closed, Silent, Scripted };

struct FailureCase {
    const char* name;
    Listener listener;
    FakeServer::Script script;
    std::chrono::milliseconds timeout;
    trust::ProbeFailure failure;
    bool reached;
    const char* reasonStart;
    std::chrono::milliseconds within; // how soon the probe must give up
};

class ProbeFailures : public testing::TestWithParam<FailureCase> {};

void answerHttp(FakeConnection& c)
{
    c.readSome();
    c.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
}

void answerTlsWithNonsense(FakeConnection& c)
{
    c.readMessage();
    c.sendMessage(0x04, preloginAnswer(0x01));
    c.readMessage(); // the ClientHello
    c.sendMessage(0x12, "this is no TLS record");
    c.readSome();
}

void closeAfterPrelogin(FakeConnection& c)
{
    // What a server that only speaks TLS before TDS does with a plain PRELOGIN.
    c.readSome();
}

} // namespace

TEST_P(ProbeFailures, SaysWhyInOneLineWithinItsTime)
{
    const FailureCase& c = GetParam();
    std::unique_ptr<FakeServer> server;
    int port = 0;
    if (c.listener == Listener::Closed) {
        port = FakeServer::closedPort();
    } else {
        server =
            std::make_unique<FakeServer>(c.listener == Listener::Scripted ? c.script : nullptr);
        port = server->port();
    }

    const auto start = std::chrono::steady_clock::now();
    const trust::ProbeResult r = trust::probe("127.0.0.1", static_cast<quint16>(port), c.timeout);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(r.failure, c.failure) << r.reason.toStdString();
    EXPECT_EQ(r.reached, c.reached);
    EXPECT_TRUE(r.reason.startsWith(c.reasonStart)) << r.reason.toStdString();
    EXPECT_FALSE(r.reason.contains('\n'));
    EXPECT_GT(r.reason.size(), qsizetype(std::strlen(c.reasonStart)) + 3);
    EXPECT_TRUE(r.certificate.isNull());
    EXPECT_LT(took, c.within);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ProbeFailures,
    testing::Values(
        FailureCase{"ClosedPort", Listener::Closed, nullptr, 5s, trust::ProbeFailure::Refused,
                    false, "Connection refused by 127.0.0.1:", 1s},
        FailureCase{"SilentPort", Listener::Silent, nullptr, 300ms, trust::ProbeFailure::TimedOut,
                    false, "No answer from 127.0.0.1:", 1s},
        FailureCase{"NotSqlServer", Listener::Scripted, answerHttp, 5s, trust::ProbeFailure::NotTds,
                    false, "127.0.0.1:", 2s},
        FailureCase{"ClosesWithoutAnswer", Listener::Scripted, closeAfterPrelogin, 5s,
                    trust::ProbeFailure::NotTds, false, "127.0.0.1:", 2s},
        FailureCase{"NonsenseForTls", Listener::Scripted, answerTlsWithNonsense, 5s,
                    trust::ProbeFailure::TlsHandshake, true, "TLS handshake failed: ", 2s}),
    rows::name);

namespace {

// A server of the SQL Server 2005/2008 kind: the handshake in PRELOGIN with only this TLS
// version, a SHA-1-signed RSA certificate, and its TLS answered in packets of type 0x04.
struct LegacyCase {
    const char* name;
    int version;
    const char* protocol;
};

class ProbeLegacyTls : public testing::TestWithParam<LegacyCase> {};

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};

void legacyServer(FakeConnection& c, int version, const TestAuthority::Files& identity)
{
    c.readMessage();
    // OFF, not ON: a server may answer so, and the probe reads the certificate all the same.
    c.sendMessage(0x04, preloginAnswer(0x00));
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_set_min_proto_version(ctx.get(), version);
    SSL_CTX_set_max_proto_version(ctx.get(), version);
    SSL_CTX_set_cipher_list(ctx.get(), "ALL:@SECLEVEL=0");
    if (SSL_CTX_use_certificate_file(ctx.get(), identity.certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), identity.keyPath.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl(SSL_new(ctx.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_accept_state(ssl.get());
    for (int flight = 0; flight < 4; ++flight) {
        const std::string fromClient = c.readMessage();
        if (fromClient.empty())
            return;
        BIO_write(in, fromClient.data(), static_cast<int>(fromClient.size()));
        const int done = SSL_do_handshake(ssl.get());
        std::string answer(BIO_ctrl_pending(out), '\0');
        BIO_read(out, answer.data(), static_cast<int>(answer.size()));
        if (!answer.empty())
            c.sendMessage(0x04, answer);
        if (done == 1 || SSL_get_error(ssl.get(), done) != SSL_ERROR_WANT_READ)
            return;
    }
}

} // namespace

TEST_P(ProbeLegacyTls, ReadsTheCertificateOfAnOldServer)
{
    const LegacyCase& c = GetParam();
    const TestAuthority::Files& identity =
        TestAuthority::instance().serverCertificate(Kind::LegacySha1);
    FakeServer server([&](FakeConnection& conn) { legacyServer(conn, c.version, identity); });

    const trust::ProbeResult r = trust::probe("127.0.0.1", static_cast<quint16>(server.port()), 5s);

    ASSERT_EQ(r.failure, trust::ProbeFailure::None) << r.reason.toStdString();
    EXPECT_TRUE(r.canEncrypt);
    EXPECT_EQ(r.protocol, c.protocol);
    EXPECT_EQ(r.certificate.pem().toStdString(), identity.pem);
    EXPECT_EQ(r.certificate.subject(), "CN=SSL_Self_Signed_Fallback, O=logshrink tests");
    // Read despite its weak signature, and then judged like any self-signed certificate.
    const trust::Verdict v = trust::verify(r.certificate, {"127.0.0.1"}, {});
    EXPECT_EQ(v.doubts, QList<trust::Doubt>{trust::Doubt::SelfSigned});
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeLegacyTls,
                         testing::Values(LegacyCase{"Tls10", TLS1_VERSION, "TLSv1"},
                                         LegacyCase{"Tls11", TLS1_1_VERSION, "TLSv1.1"},
                                         LegacyCase{"Tls12", TLS1_2_VERSION, "TLSv1.2"}),
                         rows::name);
