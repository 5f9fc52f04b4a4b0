// The test server's TLS engine against an OpenSSL client in memory: both protocol versions,
// the certificate a verifying client accepts, and hostile bytes where records belong.

#include "Tls.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

using namespace testserver;

namespace {

// A client that verifies the server's certificate against `caPem` and the name "localhost".
class Client {
public:
    Client(const std::string& caPem, int version)
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(m_ctx, version);
        SSL_CTX_set_max_proto_version(m_ctx, version);
        BIO* pem = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
        X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
        BIO_free(pem);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(m_ctx), ca);
        X509_free(ca);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_tlsext_host_name(m_ssl, "localhost");
        SSL_set1_host(m_ssl, "localhost");
        SSL_set_connect_state(m_ssl);
    }
    ~Client()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }

    // One step of the handshake with what the server sent; true when done.
    bool step(const std::string& fromServer)
    {
        feed(fromServer);
        const int r = SSL_do_handshake(m_ssl);
        if (r == 1)
            return true;
        const int e = SSL_get_error(m_ssl, r);
        if (e != SSL_ERROR_WANT_READ) {
            char buf[256];
            ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
            ADD_FAILURE() << "client handshake: " << buf << " verify "
                          << X509_verify_cert_error_string(SSL_get_verify_result(m_ssl));
            throw std::runtime_error("client handshake failed");
        }
        return false;
    }
    std::string take()
    {
        std::string out(BIO_ctrl_pending(m_out), '\0');
        if (!out.empty())
            BIO_read(m_out, out.data(), static_cast<int>(out.size()));
        return out;
    }
    std::string seal(const std::string& data)
    {
        SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
        return take();
    }
    std::string open(const std::string& records)
    {
        feed(records);
        std::string out(65536, '\0');
        const int n = SSL_read(m_ssl, out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

private:
    void feed(const std::string& bytes)
    {
        if (!bytes.empty())
            BIO_write(m_in, bytes.data(), static_cast<int>(bytes.size()));
    }

    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
};

struct Handshake {
    int clientFlights = 0;
    std::string lastServerFlight; // what the server answered the client's last flight
};

// Runs the handshake flight by flight, as the session does with PRELOGIN messages.
Handshake handshake(Client& client, TlsEngine& server)
{
    Handshake h;
    std::string fromServer;
    bool clientDone = false;
    bool serverDone = false;
    while (!(clientDone && serverDone)) {
        clientDone = client.step(fromServer);
        const std::string flight = client.take();
        if (flight.empty())
            break;
        if (++h.clientFlights > 4)
            throw std::runtime_error("handshake does not end");
        checkWholeTlsRecords(flight, "test flight");
        serverDone = server.handshake(flight);
        fromServer = server.takeOutgoing();
        h.lastServerFlight = fromServer;
    }
    if (!clientDone)
        clientDone = client.step(fromServer);
    EXPECT_TRUE(clientDone && serverDone);
    return h;
}

const TlsContext& sharedContext()
{
    static const TlsContext context(TlsIdentity::selfSigned("SSL_Self_Signed_Fallback"));
    return context;
}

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
    Client client(sharedContext().certificatePem(), c.version);
    TlsEngine server(sharedContext());
    const Handshake h = handshake(client, server);
    EXPECT_EQ(h.clientFlights, 2);
    // TLS 1.3 ends with the client's Finished: nothing may follow it unasked (a session
    // ticket would), since the client reads no answer before it sends its login.
    EXPECT_EQ(h.lastServerFlight.empty(), c.version == TLS1_3_VERSION);
    EXPECT_EQ(server.protocolVersion(), c.text);

    EXPECT_EQ(server.decrypt(client.seal("LOGIN7 packet")), "LOGIN7 packet");
    server.encrypt(std::string(40000, 'r'));
    const std::string records = server.takeOutgoing();
    EXPECT_NO_THROW(checkWholeTlsRecords(records, "answer"));
    std::string plain;
    for (std::size_t pos = 0; pos < records.size();) {
        const std::size_t len =
            kTlsRecordHeader +
            tlsRecordBodyLength(reinterpret_cast<const unsigned char*>(records.data() + pos));
        plain += client.open(records.substr(pos, len));
        pos += len;
    }
    EXPECT_EQ(plain, std::string(40000, 'r'));
}

TEST_P(TlsVersions, TamperedRecordIsRejected)
{
    Client client(sharedContext().certificatePem(), GetParam().version);
    TlsEngine server(sharedContext());
    handshake(client, server);
    std::string record = client.seal("select 1");
    record[record.size() - 3] ^= 0x40;
    try {
        server.decrypt(record);
        FAIL() << "a tampered record was accepted";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("TLS record rejected: ", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Tls, TlsVersions,
                         testing::Values(VersionCase{"Tls12", TLS1_2_VERSION, "TLSv1.2"},
                                         VersionCase{"Tls13", TLS1_3_VERSION, "TLSv1.3"}),
                         [](const testing::TestParamInfo<VersionCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(TlsEngine, GarbageInPlaceOfAClientHelloFailsWithTheReason)
{
    TlsEngine server(sharedContext());
    const std::string garbage = std::string("\x16\x03\x01\x00\x08", 5) + "GET / HT";
    try {
        server.handshake(garbage);
        FAIL() << "garbage was taken for a ClientHello";
    } catch (const ProtocolError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("TLS handshake failed: ", 0), 0u) << what;
        EXPECT_GT(what.size(), std::string("TLS handshake failed: ").size()) << what;
    }
}

struct RecordCase {
    const char* name;
    std::string bytes;
    const char* error; // empty: accepted
};

class TlsRecords : public testing::TestWithParam<RecordCase> {};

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
    [](const testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

TEST(TlsContext, ReadsPemFilesAndRefusesAKeyOfAnotherCertificate)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("tlstest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const TlsIdentity a = TlsIdentity::selfSigned("a.example");
    const TlsIdentity b = TlsIdentity::selfSigned("b.example");
    std::ofstream(dir / "cert.pem") << a.certificatePem;
    std::ofstream(dir / "key.pem") << a.keyPem;
    std::ofstream(dir / "other.pem") << b.keyPem;

    const TlsContext fromFiles(
        TlsIdentity::fromFiles((dir / "cert.pem").string(), (dir / "key.pem").string()));
    EXPECT_EQ(fromFiles.certificatePem(), a.certificatePem);
    try {
        TlsContext mismatched(
            TlsIdentity::fromFiles((dir / "cert.pem").string(), (dir / "other.pem").string()));
        ADD_FAILURE() << "a foreign key was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("does not belong to the certificate"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(TlsIdentity::fromFiles((dir / "missing.pem").string(), (dir / "key.pem").string()),
                 std::runtime_error);
    std::filesystem::remove_all(dir);
}
