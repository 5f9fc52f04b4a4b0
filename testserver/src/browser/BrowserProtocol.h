#pragma once
// The messages of the SQL Server Browser (the SQL Server Resolution Protocol, UDP port 1434):
// what a client asks in one datagram, and the SVR_RESP that answers it. Pure functions over
// bytes, so that every datagram is judged whole before anything is sent. Used by Browser.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testserver {

// What the Browser tells about one instance.
struct BrowserInstance {
    std::string serverName;   // the machine, as the Browser names it
    std::string instanceName; // MSSQLSERVER for the default instance
    std::string version;      // the product version, e.g. "16.0.4085.2"
    int tcpPort = 0;
};

// The longest datagram a client sends: CLNT_UCAST_INST, its type byte, an instance name of at
// most 32 bytes and the name's terminator.
constexpr std::size_t kMaxBrowserRequest = 1 + 32 + 1;

struct BrowserRequest {
    enum class Kind {
        List,     // CLNT_BCAST_EX or CLNT_UCAST_EX: every instance of the host
        Instance, // CLNT_UCAST_INST: the one named
        Malformed,
    };
    Kind kind = Kind::Malformed;
    std::string name;     // "CLNT_UCAST_EX", …; empty for a malformed datagram
    std::string instance; // for Kind::Instance
    std::string problem;  // for Kind::Malformed: why the datagram is ignored, one line
};

// `size` is the datagram's length on the wire, which may exceed `datagram` when the reader's
// buffer cut it.
BrowserRequest parseBrowserRequest(std::string_view datagram, std::size_t size);

// One instance as RESP_DATA lists it:
// "ServerName;NAME;InstanceName;INST;IsClustered;No;Version;VERSION;tcp;PORT;;".
std::string browserRecord(const BrowserInstance& instance);

// The SVR_RESP datagram: 0x05, the length of `data` (2 bytes, little-endian), then `data`.
std::string browserResponse(std::string_view data);

} // namespace testserver
