// The tool's login on the wire: a relay between the driver and the test server keeps every
// byte of the connection, and the login name (UTF-16) and the password in the form LOGIN7
// carries it (obfuscated, not encrypted) are looked for in it. Against a server without a
// certificate both are there, which shows the capture can see them; against a server that
// encrypts the login, or everything, neither is.
#include "db/Connection.h"
#include "db/Query.h"
#include "rows/RowName.h"
#include "testserver/Relay.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace db;

namespace {

using rows::PrintTo;

const std::string kLogin = "capture_login";
const std::string kPassword = "Wire#Secret-42";

std::string utf16le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// As LOGIN7 carries a password: each byte's nibbles swapped, then XORed with 0xA5.
std::string obfuscated(const std::string& ascii)
{
    std::string out = utf16le(ascii);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
    }
    return out;
}

bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

struct CaptureCase {
    const char* name;
    const char* encryption;
    bool loginVisible;
    bool batchVisible;
    const char* tls; // as the batch log says
};

class Capture : public testing::TestWithParam<CaptureCase> {};

} // namespace

TEST_P(Capture, ShowsTheLoginOnlyWhenTheServerCannotEncrypt)
{
    const CaptureCase& c = GetParam();
    const nlohmann::json catalogue = {
        {"version", "10.50.6000.34"},
        {"encryption", c.encryption},
        {"logins", {{{"name", kLogin}, {"password", kPassword}}}},
        {"databases", {{{"name", "master"}}}},
    };
    TestServer server(catalogue.dump());
    Relay relay(server.port());
    Connection data;
    data.setConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Password=%1;User ID=%2;Initial "
                       "Catalog=Master;Data Source=127.0.0.1,%3")
            .arg(QString::fromStdString(kPassword), QString::fromStdString(kLogin))
            .arg(relay.port()));
    data.setConnected(true);
    Query query(data);
    const BatchResult result = query.run(QStringLiteral("select name from sysdatabases "));
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    ASSERT_EQ(result.rowSets.size(), 1u);
    EXPECT_EQ(result.rowSets[0].rows, std::vector<QStringList>{{QStringLiteral("master")}});
    data.setConnected(false);

    const std::string wire = relay.traffic();
    EXPECT_EQ(contains(wire, utf16le(kLogin)), c.loginVisible);
    EXPECT_EQ(contains(wire, obfuscated(kPassword)), c.loginVisible);
    EXPECT_EQ(contains(wire, utf16le("select name from sysdatabases")), c.batchVisible);
    const auto logins = server.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["login"], kLogin);
    EXPECT_EQ(logins[0]["tls"], c.tls);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, Capture,
    testing::Values(CaptureCase{"NoCertificate", "none", true, true, "none"},
                    // The login in TLS, the batches after it plain, as SQL Server does it.
                    CaptureCase{"LoginEncrypted", "login", false, true, "login"},
                    CaptureCase{"EncryptionForced", "forced", false, false, "session"}),
    rows::name);
