#pragma once
// Layer browser/: the SQL Browser; sees base/, model/ and server/BatchLog.h only.
//
// The SQL Server Browser of this host, as the testserver program plays it with --browser: on
// UDP 127.0.0.1:1434 it tells clients the TCP port of the instance they name
// (BrowserProtocol.h), so that `host\INSTANCE` without a port reaches this server. It runs on a
// thread of its own and shares nothing with the sessions but the batch log, so that no datagram
// can hold up the TDS side. Every datagram is logged; malformed ones are counted and ignored,
// as are requests for instances it does not know.

#include "browser/BrowserProtocol.h"
#include "server/BatchLog.h"

#include <atomic>
#include <cstdint>
#include <netinet/in.h>

namespace testserver {

struct BrowserLimits {
    int port = 1434;                     // the Browser's port; clients know no other
    std::int64_t maxDatagrams = 100'000; // over the server's life; then it stops answering
};

class Browser {
public:
    // `instance` is what the Browser tells of this server; its server name must not hold ";",
    // which would end the field in an answer (throws std::invalid_argument).
    Browser(BrowserInstance instance, BatchLog& log, Diagnostics& diagnostics,
            BrowserLimits limits = {});
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Binds 127.0.0.1 on the Browser's port; throws std::runtime_error naming the port when it
    // is taken.
    void bind();
    // Answers datagrams until stop() or the bound on their number.
    void run();
    void stop();

private:
    void answer(const BrowserRequest& request, const sockaddr_in& from);

    BrowserInstance m_instance;
    BatchLog& m_log;
    Diagnostics& m_diag;
    BrowserLimits m_limits;
    int m_fd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::int64_t m_malformed = 0;
};

} // namespace testserver
