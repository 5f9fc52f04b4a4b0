/*
 * Accepts TCP connections on the loopback address and runs each one as a Session on its own
 * thread, keeping the threads in a list guarded by m_connMutex. listen() must come before run().
 * run() polls the listening socket and a self-pipe with a short timeout, so it can check the
 * lifetime and m_stopping between accepts. stop() sets the flag and writes to the pipe to wake the
 * poll. Each thread sets its Connection's finished flag when its session returns, and reap() joins
 * those threads and closes their sockets.
 */
#include "server/Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testserver {

Server::Server(ServerState& state, BatchLog& log, Diagnostics& diagnostics, ServerOptions options)
    : m_state(state), m_log(log), m_diag(diagnostics),
      m_options(options), m_context{state, log, diagnostics, options.session, options.tls.get()}
{
    // The pipe is non-blocking, so the write in stop() returns at once even if the pipe is full; a
    // full pipe already wakes the poll.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

Server::~Server()
{
    // Every socket is shut down before its thread is joined, and the threads are joined before the
    // listener and pipe are closed.
    stop();
    reap(true);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

int Server::listen()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // With port 0 the kernel picks a free port, and getsockname below reads it back so the caller
    // learns the real one.
    addr.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(m_options.port) +
                                 ": " + std::strerror(errno));
    // Up to 64 pending connections wait in the kernel queue before accept4 takes them.
    if (::listen(m_listenFd, 64) != 0)
        throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void Server::stop()
{
    m_stopping = true;
    const char c = 'x';
    // The byte's value does not matter, only that the read end becomes readable. A failed write is
    // harmless because the 250 ms poll timeout still lets run() see m_stopping.
    [[maybe_unused]] const ssize_t r = ::write(m_wakePipe[1], &c, 1);
}

void Server::reap(bool all)
{
    // Finished connections are moved out under the lock and joined after it is released, so a slow
    // join never holds m_connMutex.
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // With all set, the socket is shut down first so that a session blocked in a read
            // returns and join() does not wait for an idle timeout.
            if (all || (*it)->finished) {
                if (all)
                    ::shutdown((*it)->fd, SHUT_RDWR);
                done.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

void Server::run()
{
    const auto started = std::chrono::steady_clock::now();
    while (!m_stopping) {
        if (m_options.lifetimeSeconds > 0 &&
            std::chrono::steady_clock::now() - started >
                std::chrono::duration<double>(m_options.lifetimeSeconds)) {
            m_diag.line("lifetime of " + std::to_string(m_options.lifetimeSeconds) +
                        " s is over, stopping");
            break;
        }
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // The 250 ms timeout bounds how late the lifetime check or a stop is noticed when no
        // client connects.
        const int r = ::poll(fds, 2, 250);
        // Reaping on every pass, timeouts included, frees slots that count against maxConnections.
        reap(false);
        if (r < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        // Covers a timeout, an EINTR, and a wake through the pipe alone.
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_connMutex);
        // Refused connections also use up an id, so the ids in diagnostic lines stay unique and
        // increasing.
        const int id = m_nextConnection++;
        // The count includes sessions that have finished but are not yet reaped.
        if (static_cast<int>(m_connections.size()) >= m_options.maxConnections) {
            m_diag.line("conn " + std::to_string(id) + ": refused: " +
                        std::to_string(m_options.maxConnections) + " connections are open");
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // raw stays valid for the thread's whole life, because reap() joins the thread before the
        // unique_ptr that owns it is destroyed.
        Connection* raw = c.get();
        c->thread = std::thread([this, raw, id] {
            Session session(raw->fd, id, m_context);
            session.run();
            raw->finished = true;
        });
        m_connections.push_back(std::move(c));
    }
    // Shuts down, joins and closes every connection still open when the loop ends.
    reap(true);
}

} // namespace testserver
