// tedious, the Node.js driver from npm, with `encrypt` false and true against each encryption
// setting of the server: it connects or fails as against SQL Server, a client that asked for
// encryption never gets a plain session, and a verifying client accepts the certificate the
// server was given.

#include "ForeignClients.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"
#include "wire/Tls.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using nlohmann::json;

namespace {

using rows::PrintTo;

std::string catalogue(const char* encryption)
{
    json j = json::parse(clients::smallCatalogue("15.0.4236.7"));
    j["encryption"] = encryption;
    return j.dump();
}

json job(const TestServer& server, bool encrypt)
{
    return {{"port", server.port()}, {"user", "sa"},
            {"password", ""},        {"encrypt", encrypt},
            {"lifetimeMs", 30000},   {"steps", {{{"sql", "SELECT DB_NAME()"}}}}};
}

struct EncryptCase {
    const char* name;
    const char* setting;
    bool encrypt;
    const char* tls;     // the batch log's; null: the connection fails
    const char* refusal; // the server's closing line, when it ends the connection
};

const EncryptCase kCases[] = {
    {"NoneFalse", "none", false, "none", nullptr},
    // Against a server that cannot encrypt, a client that insists is turned away rather than
    // served in plain text.
    {"NoneTrue", "none", true, nullptr,
     "client requires encryption and this server has no certificate"},
    {"LoginFalse", "login", false, "none", nullptr},
    {"LoginTrue", "login", true, "session", nullptr},
    // tedious gives up by itself ("Server requires encryption, set 'encrypt' config option to
    // true."); the server has ended the connection either way.
    {"ForcedFalse", "forced", false, nullptr,
     "client cannot encrypt (ENCRYPT_NOT_SUP) and this server forces encryption"},
    {"ForcedTrue", "forced", true, "session", nullptr},
};

} // namespace

class TediousEncryption : public testing::TestWithParam<EncryptCase> {};

TEST_P(TediousEncryption, ConnectsOrFailsAsAgainstSqlServer)
{
    const EncryptCase& c = GetParam();
    TestServer server(catalogue(c.setting));
    const json out = clients::runTedious(job(server, c.encrypt));
    ASSERT_FALSE(out.contains("failed")) << out.dump();
    EXPECT_FALSE(out.contains("timedOut")) << out.dump();
    const auto logins = server.logins();
    if (c.tls) {
        ASSERT_EQ(out["login"]["ok"], true) << out.dump();
        EXPECT_EQ(out["steps"][0]["rows"], json::array({{"master"}})) << out.dump();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0]["tls"], c.tls);
    } else {
        EXPECT_EQ(out["login"]["ok"], false) << out.dump();
        EXPECT_TRUE(logins.empty()) << "a login reached the server";
    }
    if (c.refusal) {
        EXPECT_NE(server.errorOutput().find(c.refusal), std::string::npos) << server.errorOutput();
    } else {
        EXPECT_EQ(server.errorOutput(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, TediousEncryption, testing::ValuesIn(kCases), rows::name);

TEST(TediousCertificate, AVerifyingClientAcceptsTheGivenCertificateAndNoOther)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("tedious-cert-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const testserver::TlsIdentity given =
        testserver::TlsIdentity::selfSigned("SSL_Self_Signed_Fallback");
    std::ofstream(dir / "cert.pem") << given.certificatePem;
    std::ofstream(dir / "key.pem") << given.keyPem;
    TestServer server(
        catalogue("forced"), 0,
        {"--certificate", (dir / "cert.pem").string(), "--key", (dir / "key.pem").string()});
    std::filesystem::remove_all(dir);

    json trusting = job(server, true);
    trusting["ca"] = given.certificatePem;
    const json accepted = clients::runTedious(trusting);
    EXPECT_EQ(accepted["login"]["ok"], true) << accepted.dump();

    json doubting = job(server, true);
    doubting["ca"] = testserver::TlsIdentity::selfSigned("another").certificatePem;
    const json refused = clients::runTedious(doubting);
    EXPECT_EQ(refused["login"]["ok"], false) << refused.dump();
    EXPECT_EQ(server.logins().size(), 1u);
}
