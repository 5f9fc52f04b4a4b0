#pragma once
// A certificate authority made at run time for the tests, with server certificates of the kinds
// that the program must tell apart: signed by the authority for this machine, for another name,
// expired; and two that the authority did not sign. Used by the tests of the trust layer and by
// end-to-end tests of the window:
//
//     const TestAuthority& ca = TestAuthority::instance();
//     TestServer server(catalogue, 0, ca.serverArgs(TestAuthority::Kind::Local));
//     qputenv("LOGSHRINK_CA_FILE", ca.authority().certPath.c_str()); // trust this authority
//
// Everything is made once per test process, on first use, into a fresh directory under the
// system's temporary directory ($TMPDIR or /tmp, "logshrink-test-ca-XXXXXX"), which is removed
// when the process exits normally. Keys are unencrypted PEM, as the test server reads them.

#include <string>
#include <vector>

class TestAuthority {
public:
    enum class Kind {
        Local,      // signed by the authority for IP 127.0.0.1 and DNS localhost, valid now
        OtherName,  // signed by the authority for DNS db.example.test only, valid now
        Expired,    // as Local, but valid only until yesterday
        SelfSigned, // signed by its own key, for 127.0.0.1 and localhost, valid now (P-256)
        // Signed by its own RSA key with SHA-1, for 127.0.0.1 and localhost, as the certificates
        // that SQL Server 2005 and 2008 make for themselves. The test server speaks TLS 1.2 and
        // later only, so the older versions those servers speak need a hand-made server.
        LegacySha1,
    };

    struct Files {
        std::string certPath; // PEM of the certificate
        std::string keyPath;  // PEM of its private key
        std::string pem;      // the certificate's PEM, as in certPath
    };

    // Throws std::runtime_error when OpenSSL or the file system fails.
    static const TestAuthority& instance();

    // The authority: certPath is what LOGSHRINK_CA_FILE names to trust it.
    const Files& authority() const { return m_authority; }
    const Files& serverCertificate(Kind kind) const;
    // {"--certificate", certPath, "--key", keyPath}, for TestServer's extraArgs.
    std::vector<std::string> serverArgs(Kind kind) const;
    const std::string& directory() const { return m_dir; }

    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

private:
    TestAuthority();

    std::string m_dir;
    Files m_authority;
    std::vector<Files> m_servers; // by Kind
};
