// The test server's TLS engine against an OpenSSL client in memory: both protocol versions,
// the certificate a verifying client accepts, and hostile bytes where records belong.

#include "wire/Tls.h"

#include "rows/RowName.h"
#include "testserver/TlsClient.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

using namespace testserver;

namespace {

using rows::PrintTo;

// Records what the handshake helper saw: clientFlights counts the non-empty flights the client
// sent, and lastServerFlight keeps the server's answer to the last one, so a test can check that
// nothing follows the client's final flight.
struct Handshake {
    int clientFlights = 0;
    std::string lastServerFlight; // what the server answered the client's last flight
};

// Runs the handshake flight by flight, as the session does with PRELOGIN messages.
Handshake handshake(TlsClient& client, TlsEngine& server)
{
    Handshake h;
    std::string fromServer;
    bool clientDone = false;
    bool serverDone = false;
    // Each pass hands the server's previous answer to the client, then gives the client's new
    // flight to the server. The loop stops once both sides report done, or when the client has
    // nothing more to send.
    while (!(clientDone && serverDone)) {
        clientDone = client.step(fromServer);
        const std::string flight = client.take();
        // An empty flight ends the loop even if the server is not done. In that case the
        // expectation after the loop fails, rather than the loop spinning.
        if (flight.empty())
            break;
        // A fifth client flight means the handshake is not converging, so the test throws instead
        // of looping forever.
        if (++h.clientFlights > 4)
            throw std::runtime_error("handshake does not end");
        // Every flight must frame as whole TLS records. This is the same check that guards
        // PRELOGIN packets, labelled here "test flight".
        checkWholeTlsRecords(flight, "test flight");
        serverDone = server.handshake(flight);
        fromServer = server.takeOutgoing();
        h.lastServerFlight = fromServer;
    }
    // If the loop left before the client consumed the server's last answer, one more step hands
    // that answer over.
    if (!clientDone)
        clientDone = client.step(fromServer);
    EXPECT_TRUE(clientDone && serverDone);
    return h;
}

// Built once on first use and shared by every test here. Clients get its certificatePem as the
// certificate to accept.
const TlsContext& sharedContext()
{
    static const TlsContext context(TlsIdentity::selfSigned("SSL_Self_Signed_Fallback"));
    return context;
}

// name labels the test instance, version is the OpenSSL protocol constant passed to the client,
// and text is what protocolVersion must report afterwards.
struct VersionCase {
    const char* name;
    int version;
    const char* text;
};

class TlsVersions : public testing::TestWithParam<VersionCase> {};

} // namespace

TEST_P(TlsVersions, HandshakeInFlightsThenDataBothWays)
{
    const VersionCase& c = GetParam();
    TlsClient client(sharedContext().certificatePem(), c.version);
    TlsEngine server(sharedContext());
    const Handshake h = handshake(client, server);
    // Two flights for both versions. In TLS 1.2 the client's step after the server's last answer
    // yields an empty flight, which ends the loop before it is counted.
    EXPECT_EQ(h.clientFlights, 2);
    // TLS 1.3 ends with the client's Finished: nothing may follow it unasked (a session
    // ticket would), since the client reads no answer before it sends its login.
    EXPECT_EQ(h.lastServerFlight.empty(), c.version == TLS1_3_VERSION);
    EXPECT_EQ(server.protocolVersion(), c.text);

    // A record sealed by the client after the handshake must decrypt to the same plaintext on the
    // server.
    EXPECT_EQ(server.decrypt(client.seal("LOGIN7 packet")), "LOGIN7 packet");
    // 40000 bytes exceed the 18432-byte limit the record check enforces for one record. The answer
    // must therefore come as several whole records, which the client reassembles.
    server.encrypt(std::string(40000, 'r'));
    const std::string records = server.takeOutgoing();
    EXPECT_NO_THROW(checkWholeTlsRecords(records, "answer"));
    const std::string plain = client.open(records);
    EXPECT_EQ(plain, std::string(40000, 'r'));
}

TEST_P(TlsVersions, TamperedRecordIsRejected)
{
    TlsClient client(sharedContext().certificatePem(), GetParam().version);
    TlsEngine server(sharedContext());
    handshake(client, server);
    // Flipping a bit three bytes from the end alters the protected part of the record. Decryption
    // must then refuse it rather than return altered text.
    std::string record = client.seal("select 1");
    record[record.size() - 3] ^= 0x40;
    try {
        server.decrypt(record);
        FAIL() << "a tampered record was accepted";
    } catch (const ProtocolError& e) {
        // rfind(prefix, 0) == 0 holds exactly when the message starts with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("TLS record rejected: ", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Tls, TlsVersions,
                         testing::Values(VersionCase{"Tls12", TLS1_2_VERSION, "TLSv1.2"},
                                         VersionCase{"Tls13", TLS1_3_VERSION, "TLSv1.3"}),
                         rows::name);

TEST(TlsEngine, GarbageInPlaceOfAClientHelloFailsWithTheReason)
{
    TlsEngine server(sharedContext());
    // Bytes framed as a record but carrying text where a ClientHello belongs. The failure must
    // come from the handshake itself, with its reason.
    const std::string garbage = std::string("\x16\x03\x01\x00\x08", 5) + "GET / HT";
    try {
        server.handshake(garbage);
        FAIL() << "garbage was taken for a ClientHello";
    } catch (const ProtocolError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("TLS handshake failed: ", 0), 0u) << what;
        // The message must be longer than its prefix, so a reason from the TLS layer follows "TLS
        // handshake failed: " instead of nothing.
        EXPECT_GT(what.size(), std::string("TLS handshake failed: ").size()) << what;
    }
}

namespace {

// Each case's bytes are checked as one PRELOGIN packet, and error is compared word for word with
// the thrown message.
struct RecordCase {
    const char* name;
    std::string bytes;
    const char* error; // empty: accepted
};

class TlsRecords : public testing::TestWithParam<RecordCase> {};

} // namespace

TEST_P(TlsRecords, WholeRecordsOnly)
{
    const RecordCase& c = GetParam();
    if (!*c.error) {
        EXPECT_NO_THROW(checkWholeTlsRecords(c.bytes, "PRELOGIN packet"));
        return;
    }
    try {
        checkWholeTlsRecords(c.bytes, "PRELOGIN packet");
        FAIL() << "accepted";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

// One accepted packet of two records, then one case per refusal: a header cut short, a length past
// the packet's end, a first byte that is no record type, a length one over the 18432 the check
// allows, and no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Tls, TlsRecords,
    testing::Values(
        RecordCase{"TwoWholeRecords",
                   std::string("\x16\x03\x03\x00\x02"
                               "ab\x14\x03\x03\x00\x01\x01",
                               13),
                   ""},
        RecordCase{"HeaderCutShort",
                   std::string("\x16\x03\x03\x00\x02"
                               "ab\x16\x03",
                               9),
                   "TLS record header cut short in a PRELOGIN packet"},
        RecordCase{"LongerThanItsPacket", std::string("\x16\x03\x01\x01\x00", 5) + "hello",
                   "TLS record of 256 bytes is longer than its PRELOGIN packet (5 bytes left)"},
        RecordCase{"NotARecord", "GET / HTTP/1.1\r\n", "not a TLS record: content type 0x47"},
        RecordCase{"OverTheLargestRecord", std::string("\x17\x03\x03\x48\x01", 5),
                   "TLS record of 18433 bytes exceeds 18432"},
        RecordCase{"Empty", "", "empty PRELOGIN packet where a TLS record was expected"}),
    rows::name);

// Writes a certificate, its key and a second identity's key into a directory named after the
// process id, so concurrent runs do not share files. The files are then read back through
// fromFiles.
TEST(TlsContext, ReadsPemFilesAndRefusesAKeyOfAnotherCertificate)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("tlstest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const TlsIdentity a = TlsIdentity::selfSigned("a.example");
    const TlsIdentity b = TlsIdentity::selfSigned("b.example");
    // Each ofstream is a temporary that flushes and closes at the end of its statement, so the
    // files are complete before fromFiles reads them.
    std::ofstream(dir / "cert.pem") << a.certificatePem;
    std::ofstream(dir / "key.pem") << a.keyPem;
    std::ofstream(dir / "other.pem") << b.keyPem;

    const TlsContext fromFiles(
        TlsIdentity::fromFiles((dir / "cert.pem").string(), (dir / "key.pem").string()));
    EXPECT_EQ(fromFiles.certificatePem(), a.certificatePem);
    // A key from another certificate must be refused with a message naming the mismatch. The catch
    // covers a throw from fromFiles or from the TlsContext constructor alike.
    try {
        TlsContext mismatched(
            TlsIdentity::fromFiles((dir / "cert.pem").string(), (dir / "other.pem").string()));
        ADD_FAILURE() << "a foreign key was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("does not belong to the certificate"),
                  std::string::npos)
            << e.what();
    }
    // A certificate path that does not exist also throws std::runtime_error.
    EXPECT_THROW(TlsIdentity::fromFiles((dir / "missing.pem").string(), (dir / "key.pem").string()),
                 std::runtime_error);
    std::filesystem::remove_all(dir);
}
