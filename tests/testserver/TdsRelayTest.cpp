// The hostile relays that tests of a client's certificate checks put between the client and the
// server, tried with a client none of us wrote (FreeTDS's tsql): the impostor reads a session
// that the client believes encrypted to the server, and the downgrading relay gets the login
// and a batch in clear out of a client that only requests encryption, while one that requires
// it refuses.

#include "rows/RowName.h"
#include "testserver/Command.h"
#include "testserver/TdsRelays.h"
#include "testserver/TestServer.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

using rows::PrintTo;

constexpr const char* kQuery = "select name from sysdatabases";

// tsql through a configuration file of its own, `encryption` as a user would set it; it trusts
// any certificate, as FreeTDS does unless given a CA file.
std::string runTsql(const std::string& name, int port, const std::string& encryption)
{
    const std::string conf = std::string(TESTS_BINARY_DIR) + "/freetds-relay-" + name + "-" +
                             std::to_string(::getpid()) + ".conf";
    std::ofstream(conf) << "[global]\n[testserver]\n\thost = 127.0.0.1\n\tport = " << port
                        << "\n\tencryption = " << encryption << "\n";
    const std::string out =
        command::run("FREETDSCONF='" + conf +
                     "' tsql -S testserver -U sa -P '' 2>&1 <<'END_OF_INPUT'\n" + kQuery +
                     "\ngo\nquit\nEND_OF_INPUT\n")
            .text;
    std::remove(conf.c_str());
    return out;
}

std::string utf16le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct ImpostorCase {
    const char* name;
    const char* encryption; // tsql's
    bool forwardLogin;
};

class Impostor : public testing::TestWithParam<ImpostorCase> {};

} // namespace

// The client finishes its handshake with the impostor's certificate; the relay reads its login
// and, when it passes it on, the batch, which the server then answers through it.
TEST_P(Impostor, ReadsTheLoginOfAClientThatTrustsAnyCertificate)
{
    const ImpostorCase& c = GetParam();
    TestServer server(TestServer::catalogue("2022"));
    ImpostorRelay relay(server.port(), c.forwardLogin);
    const std::string out = runTsql(c.name, relay.port(), c.encryption);
    EXPECT_EQ(relay.failure(), "") << out;
    EXPECT_TRUE(relay.sawLogin()) << out;
    const std::vector<TdsMessage> seen = relay.clientMessages();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].type, 0x12) << "the PRELOGIN, in clear";
    EXPECT_NE(relay.certificatePem().find("BEGIN CERTIFICATE"), std::string::npos);
    bool batchRead = false;
    for (const TdsMessage& m : seen)
        batchRead =
            batchRead || (m.type == 0x01 && m.payload.find(utf16le(kQuery)) != std::string::npos);
    const auto logins = server.logins();
    if (c.forwardLogin) {
        EXPECT_NE(out.find("(18 rows affected)"), std::string::npos) << out;
        EXPECT_TRUE(batchRead) << "the batch, decrypted";
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0]["tls"], "session") << "the relay's side to the server is TLS too";
    } else {
        EXPECT_EQ(out.find("rows affected"), std::string::npos) << out;
        EXPECT_FALSE(batchRead);
        EXPECT_TRUE(logins.empty()) << "the login never reached the server";
    }
}

INSTANTIATE_TEST_SUITE_P(Relay, Impostor,
                         testing::Values(ImpostorCase{"Require", "require", true},
                                         ImpostorCase{"Request", "request", true},
                                         ImpostorCase{"RequireLoginKept", "require", false}),
                         rows::name);

// The client is told the server cannot encrypt. One that only requests encryption sends its
// login and its batch in clear (the server, told the same of the client, goes plain); one that
// requires it gives up before its login, though the server offered ENCRYPT_ON.
TEST(DowngradingRelayTest, GetsAPlainLoginOnlyFromAClientThatMerelyRequests)
{
    TestServer server(TestServer::catalogue("2022"));
    {
        DowngradingRelay relay(server.port());
        const std::string out = runTsql("downgrade-request", relay.port(), "request");
        EXPECT_NE(out.find("(18 rows affected)"), std::string::npos) << out;
        EXPECT_TRUE(relay.sawLogin());
        EXPECT_TRUE(relay.passedInClear(utf16le(kQuery)));
        EXPECT_EQ(relay.serverOffers(), std::vector<std::uint8_t>{0x02});
        const auto logins = server.logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0]["tls"], "none");
    }
    DowngradingRelay relay(server.port(), false);
    const std::string out = runTsql("downgrade-require", relay.port(), "require");
    EXPECT_EQ(out.find("rows affected"), std::string::npos) << out;
    EXPECT_FALSE(relay.sawLogin());
    EXPECT_FALSE(relay.passedInClear(utf16le(kQuery)));
    EXPECT_EQ(relay.serverOffers(), std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(server.logins().size(), 1u) << "no second login reached the server";
}
