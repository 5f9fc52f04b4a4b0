/*
 * Judges one Browser datagram whole and builds the answer to it, without any I/O.
 * parseBrowserRequest sorts a datagram by its type byte into a listing request, a request for one
 * named instance, or a malformed one that carries a one-line reason. browserRecord renders one
 * instance as the semicolon-separated record that goes into an answer, and browserResponse wraps
 * that text in the SVR_RESP header. A caller parses first and builds an answer only for a request
 * that is not Malformed.
 */
#include "browser/BrowserProtocol.h"

#include <cstdio>
#include <stdexcept>

namespace testserver {

namespace {

constexpr std::uint8_t kClientBroadcastEx = 0x02;
constexpr std::uint8_t kClientUnicastEx = 0x03;
constexpr std::uint8_t kClientUnicastInstance = 0x04;
constexpr std::uint8_t kServerResponse = 0x05;
constexpr std::size_t kMaxInstanceNameBytes = 32;

// A default BrowserRequest has Kind::Malformed and an empty name, so only the problem needs
// setting.
BrowserRequest malformed(std::string problem)
{
    BrowserRequest r;
    r.problem = std::move(problem);
    return r;
}

} // namespace

BrowserRequest parseBrowserRequest(std::string_view datagram, std::size_t size)
{
    if (size == 0)
        return malformed("an empty datagram");
    // A datagram longer than any request is rejected, and so is one whose bytes the reader's
    // buffer did not hold in full.
    if (size > kMaxBrowserRequest || datagram.size() < size)
        return malformed("a datagram of " + std::to_string(size) +
                         " bytes is longer than any request (" +
                         std::to_string(kMaxBrowserRequest) + ")");
    const auto type = static_cast<std::uint8_t>(datagram[0]);
    // The body is everything after the type byte, counted by the wire size, which the check above
    // has already bounded by the buffer.
    const std::string_view body = datagram.substr(1, size - 1);
    if (type == kClientBroadcastEx || type == kClientUnicastEx) {
        const char* name = type == kClientBroadcastEx ? "CLNT_BCAST_EX" : "CLNT_UCAST_EX";
        if (!body.empty())
            return malformed(std::string(name) + " with " + std::to_string(body.size()) +
                             " bytes after its type byte");
        BrowserRequest r;
        r.kind = BrowserRequest::Kind::List;
        r.name = name;
        return r;
    }
    if (type == kClientUnicastInstance) {
        // The name ends at its terminator; a client that leaves the terminator out still
        // names an instance.
        const std::size_t end = body.find('\0');
        // With no terminator, find gives npos and substr keeps the whole body as the name.
        const std::string_view instance = body.substr(0, end);
        if (instance.empty())
            return malformed("CLNT_UCAST_INST without an instance name");
        if (instance.size() > kMaxInstanceNameBytes)
            return malformed("CLNT_UCAST_INST with an instance name of " +
                             std::to_string(instance.size()) + " bytes, more than " +
                             std::to_string(kMaxInstanceNameBytes));
        // A terminator must be the body's last byte: "DEV\0" passes, while "DEV\0X" is rejected.
        if (end != std::string_view::npos && end + 1 != body.size())
            return malformed("CLNT_UCAST_INST with bytes after the instance name's terminator");
        BrowserRequest r;
        r.kind = BrowserRequest::Kind::Instance;
        r.name = "CLNT_UCAST_INST";
        r.instance = std::string(instance);
        return r;
    }
    // An SVR_RESP sent to us is never answered either: two Browsers must not keep answering
    // each other.
    char text[64];
    std::snprintf(text, sizeof text, "request type 0x%02X%s", type,
                  type == kServerResponse ? " (SVR_RESP), which is an answer" : " is unknown");
    return malformed(text);
}

std::string browserRecord(const BrowserInstance& instance)
{
    return "ServerName;" + instance.serverName + ";InstanceName;" + instance.instanceName +
           ";IsClustered;No;Version;" + instance.version + ";tcp;" +
           std::to_string(instance.tcpPort) + ";;";
}

std::string browserResponse(std::string_view data)
{
    // The length field is two bytes, so 65535 is the largest length it can hold.
    if (data.size() > 0xFFFF)
        throw std::length_error("an SVR_RESP holds at most 65535 bytes of data");
    std::string out;
    out += static_cast<char>(kServerResponse);
    // The length goes out low byte first: 300 bytes of data give 0x2C and then 0x01.
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    out += data;
    return out;
}

} // namespace testserver
