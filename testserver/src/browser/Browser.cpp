#include "browser/Browser.h"

#include "base/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testserver {

Browser::Browser(BrowserInstance instance, BatchLog& log, Diagnostics& diagnostics,
                 BrowserLimits limits)
    : m_instance(std::move(instance)), m_log(log), m_diag(diagnostics), m_limits(limits)
{
    if (m_instance.serverName.find(';') != std::string::npos)
        throw std::invalid_argument("the server name '" + m_instance.serverName +
                                    "' holds a \";\", which cannot go into a SQL Browser answer");
    // The Browser answers in the machine's ANSI code page.
    m_instance.serverName = utf8ToCp1252(m_instance.serverName);
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

Browser::~Browser()
{
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

void Browser::bind()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(m_limits.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot answer as the SQL Browser on UDP 127.0.0.1:" +
                                 std::to_string(m_limits.port) + ": " + std::strerror(errno));
}

void Browser::stop()
{
    m_stopping = true;
    const char c = 'x';
    [[maybe_unused]] const ssize_t r = ::write(m_wakePipe[1], &c, 1);
}

void Browser::run()
{
    std::int64_t datagrams = 0;
    while (!m_stopping) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, 250);
        if (r < 0 && errno != EINTR)
            throw std::runtime_error(std::string("browser: poll: ") + std::strerror(errno));
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        // One byte more than any request, so that MSG_TRUNC can tell a longer datagram by its
        // real size without reading it.
        char buffer[kMaxBrowserRequest + 1];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
            continue; // nothing after all (EAGAIN), or an ICMP error of an earlier answer
        if (++datagrams > m_limits.maxDatagrams) {
            m_diag.line("browser: more than " + std::to_string(m_limits.maxDatagrams) +
                        " datagrams; no longer answering");
            break;
        }
        const auto length = static_cast<std::size_t>(size);
        const BrowserRequest request =
            parseBrowserRequest(std::string_view(buffer, std::min(length, sizeof buffer)), length);
        if (request.kind == BrowserRequest::Kind::Malformed) {
            BrowserEntry entry;
            entry.request = "malformed";
            entry.bytes = length;
            entry.reason = request.problem;
            entry.malformed = ++m_malformed;
            m_log.browser(entry);
            m_diag.line("browser: ignored " + request.problem);
            continue;
        }
        answer(request, from);
    }
}

void Browser::answer(const BrowserRequest& request, const sockaddr_in& from)
{
    BrowserEntry entry;
    entry.request = request.name;
    entry.instance = request.instance;
    // A real Browser knows the instances by their names in any case; one it does not know gets
    // no answer at all, and the client waits out its time.
    const bool known = request.kind == BrowserRequest::Kind::List ||
                       iequalsAscii(request.instance, m_instance.instanceName);
    entry.answered = known;
    // Logged before the answer leaves, as batches are: a client that has its answer finds the
    // line.
    m_log.browser(entry);
    if (!known)
        return;
    const std::string datagram = browserResponse(browserRecord(m_instance));
    // Never waits: an answer the socket cannot take now is lost, as UDP may lose it anyway.
    ::sendto(m_fd, datagram.data(), datagram.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

} // namespace testserver
