#pragma once
// A TLS client in memory over OpenSSL, for tests that speak to the test server's TLS by hand:
// it turns what the server sent into what to send back, with no socket of its own, so a test
// can wrap the handshake in PRELOGIN packets or feed the engine directly.

#include <string>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

class TlsClient {
public:
    // With `caPem`, the client verifies the server's certificate against it and the name
    // "localhost"; without, it takes any certificate. `version` pins the protocol version
    // (e.g. TLS1_2_VERSION); 0 lets OpenSSL choose.
    explicit TlsClient(const std::string& caPem = {}, int version = 0);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // One step of the handshake with what the server sent; true when the handshake is done.
    // Throws std::runtime_error with OpenSSL's reason when it fails.
    bool step(const std::string& fromServer);
    // Everything the client produced since the last call.
    std::string take();
    // Data to records, and records back to data.
    std::string seal(const std::string& data);
    std::string open(const std::string& records);

private:
    void feed(const std::string& bytes);

    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    bio_st* m_in = nullptr;
    bio_st* m_out = nullptr;
};
