#pragma once
// Two hostile relays on 127.0.0.1 between a client and the test server, for tests of how a
// client checks the server it talks to: an impostor that answers the client's TLS with a
// certificate of its own and so reads everything (a man in the middle), and a relay that tells
// the client the server cannot encrypt (a downgrade). Each serves up to 8 connections, each for
// at most a minute, on loopback only, and stops with its destructor; see Relay.h for the plain
// recording relay.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One TDS message as a side sent it: the type of its packets and their payloads joined.
struct TdsMessage {
    std::uint8_t type = 0; // 0x12 PRELOGIN, 0x10 LOGIN7, 0x01 SQL batch, …
    std::string payload;
};

// Ends the TLS of the client's PRELOGIN itself, with a self-signed certificate made in memory
// (P-256, CN localhost, names localhost and 127.0.0.1), and speaks TLS to the target server as
// a client would. Whatever the client offers (ENCRYPT_OFF or ENCRYPT_ON), both sides are
// encrypted for the whole session: the client is told ENCRYPT_REQ (or ENCRYPT_ON when it asked
// for it), the server is asked for ENCRYPT_ON, so the target must have a certificate. Every
// message the client sent, the PRELOGIN in clear and the rest decrypted, is kept in order.
class ImpostorRelay {
public:
    // With `forwardLogin` false a LOGIN7 is kept but not passed on: the connection ends there,
    // and the server never sees the login.
    explicit ImpostorRelay(int targetPort, bool forwardLogin = true);
    ~ImpostorRelay();
    ImpostorRelay(const ImpostorRelay&) = delete;
    ImpostorRelay& operator=(const ImpostorRelay&) = delete;

    int port() const { return m_port; }
    // The relay's own certificate, PEM, as the client is shown it.
    const std::string& certificatePem() const { return m_certificatePem; }

    // The client's messages so far, over every connection, in the order they arrived.
    std::vector<TdsMessage> clientMessages() const;
    // A LOGIN7 (type 0x10) arrived from a client and was read.
    bool sawLogin() const;
    // Why the last connection that ended early ended (a handshake that failed, a server that
    // would not encrypt); empty when none did.
    std::string failure() const;

private:
    void acceptLoop();
    void serve(int client);
    void keep(TdsMessage message);
    void fail(const std::string& why);

    int m_targetPort;
    bool m_forwardLogin;
    std::string m_certificatePem;
    std::string m_keyPem;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers; // only the acceptor thread adds to it
    mutable std::mutex m_mutex;
    std::vector<TdsMessage> m_messages;
    std::string m_failure;
};

// Copies bytes both ways but rewrites the ENCRYPTION option of the server's PRELOGIN answer to
// ENCRYPT_NOT_SUP (0x02), so that the client believes the server cannot encrypt. With
// `tellServerToo` (the default) the client's offer is rewritten to ENCRYPT_NOT_SUP on its way as
// well, as an attacker would, so that a server that can go plain does, and what the client then
// sends reaches it in clear; without, the server still expects TLS and closes at a plain login.
// It follows the TDS packets from client to server while they are plain.
class DowngradingRelay {
public:
    explicit DowngradingRelay(int targetPort, bool tellServerToo = true);
    ~DowngradingRelay();
    DowngradingRelay(const DowngradingRelay&) = delete;
    DowngradingRelay& operator=(const DowngradingRelay&) = delete;

    int port() const { return m_port; }
    // A LOGIN7 (type 0x10) passed from a client to the server in a plain TDS packet.
    bool sawLogin() const;
    // `bytes` (e.g. a batch's text in UTF-16LE) passed from a client to the server as they are.
    bool passedInClear(const std::string& bytes) const;
    // The ENCRYPTION bytes of the server's PRELOGIN answers before they were rewritten.
    std::vector<std::uint8_t> serverOffers() const;

private:
    void acceptLoop();
    void pump(int client);

    int m_targetPort;
    bool m_tellServerToo;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps; // only the acceptor thread adds to it
    mutable std::mutex m_mutex;
    std::string m_clientToServer;
    bool m_sawLogin = false;
    std::vector<std::uint8_t> m_serverOffers;
};
