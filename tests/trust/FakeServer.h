#pragma once
// Listeners on 127.0.0.1 that are not the test server, for what the probe meets in the field
// and the test server never does: a port that answers nothing, a service that is not SQL
// Server, a TLS peer that speaks nonsense or only TLS 1.0. Each takes one connection and runs a
// script on it on a thread of its own; every wait is bounded, and the destructor joins.

#include <functional>
#include <string>
#include <thread>

class FakeConnection {
public:
    explicit FakeConnection(int fd) : m_fd(fd) {}
    // One TDS message (its packets' payloads up to the end-of-message bit); empty when the
    // client closed or said nothing for a few seconds.
    std::string readMessage();
    // Whatever arrives first; empty as above.
    std::string readSome();
    void send(const std::string& bytes);
    // `payload` in one packet of `type`, marked end of message.
    void sendMessage(unsigned char type, const std::string& payload);

private:
    bool readExactly(std::string& out, std::size_t count);
    int m_fd;
};

class FakeServer {
public:
    using Script = std::function<void(FakeConnection&)>;
    // Listens and runs `script` on the first connection. Without a script it never accepts:
    // the kernel completes the connection and nothing ever answers.
    explicit FakeServer(Script script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // A port on which nothing listens (it was bound and closed).
    static int closedPort();

    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A PRELOGIN answer of SQL Server 2022 with this ENCRYPTION value.
std::string preloginAnswer(unsigned char encryption);
