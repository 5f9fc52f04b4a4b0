#pragma once
// Certificates for the tests of what the driver trusts: self-signed ones for any name, an
// authority with a leaf it issued, expired ones. Made in memory with OpenSSL, written as PEM
// files for the test server's --certificate and --key.

#include <string>

namespace certs {

struct Identity {
    std::string certificatePem;
    std::string keyPem;
};

struct Request {
    std::string commonName = "localhost";
    std::string altNames = "DNS:localhost,IP:127.0.0.1"; // empty: no subjectAltName
    bool authority = true; // basicConstraints CA:TRUE, as a self-signed server certificate has
    long validFromSeconds = -3600; // relative to now
    long validToSeconds = 365L * 24 * 3600;
};

// Self-signed when `issuer` is null, else signed by it (and naming it as issuer).
Identity make(const Request& request, const Identity* issuer = nullptr);

// Writes `text` to `path` (replacing it); throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& text);

} // namespace certs
