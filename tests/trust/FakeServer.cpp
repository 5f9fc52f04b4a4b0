#include "FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;

int listenOnLoopback(int& port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (listening && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

bool FakeConnection::readExactly(std::string& out, std::size_t count)
{
    while (count > 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, std::min(count, sizeof buf), 0);
        if (n <= 0)
            return false;
        out.append(buf, static_cast<std::size_t>(n));
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FakeConnection::readMessage()
{
    std::string message;
    for (;;) {
        std::string header;
        if (!readExactly(header, 8))
            return {};
        const std::size_t length = (std::size_t{static_cast<unsigned char>(header[2])} << 8) |
                                   static_cast<unsigned char>(header[3]);
        if (length < 8 || !readExactly(message, length - 8))
            return {};
        if (header[1] & 0x01)
            return message;
    }
}

std::string FakeConnection::readSome()
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void FakeConnection::send(const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

void FakeConnection::sendMessage(unsigned char type, const std::string& payload)
{
    const std::size_t length = payload.size() + 8;
    const char header[8] = {static_cast<char>(type),
                            0x01,
                            static_cast<char>(length >> 8),
                            static_cast<char>(length & 0xFF),
                            0,
                            0,
                            1,
                            0};
    send(std::string(header, 8) + payload);
}

FakeServer::FakeServer(Script script)
{
    m_listener = listenOnLoopback(m_port, true);
    if (!script)
        return;
    m_thread = std::thread([this, script = std::move(script)] {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        FakeConnection connection(fd);
        script(connection);
        ::close(fd);
    });
}

int FakeServer::closedPort()
{
    int port = 0;
    ::close(listenOnLoopback(port, false));
    return port;
}

FakeServer::~FakeServer()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string preloginAnswer(unsigned char encryption)
{
    // VERSION at 11 (6 bytes: 16.0.4085.0), ENCRYPTION at 17, terminator.
    std::string p("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11);
    p += std::string("\x10\x00\x0F\xF5\x00\x00", 6);
    p += static_cast<char>(encryption);
    return p;
}
