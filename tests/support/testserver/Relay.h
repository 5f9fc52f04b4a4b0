#pragma once
// A relay on 127.0.0.1 between a client and the test server that keeps a copy of every byte
// passing either way, as a capture of the loopback traffic would: tests use it to show what a
// client's login looks like on the wire. It serves up to 8 connections, each for at most a
// minute, and stops with its destructor.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Relay {
public:
    explicit Relay(int targetPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return m_port; }
    // Everything both sides sent so far, client to server and back, in the order it passed.
    std::string traffic() const;

private:
    void acceptLoop();
    void pump(int client);

    int m_targetPort;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps; // only the acceptor thread adds to it
    mutable std::mutex m_mutex;
    std::string m_traffic;
};
