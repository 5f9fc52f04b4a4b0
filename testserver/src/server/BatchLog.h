#pragma once
// The batch log: one JSON line per batch, per login and per datagram of the SQL Browser,
// appended and flushed before the client sees the answer, so a test that got its answer can
// read the line at once. Also the server's diagnostics on stderr, one line per event. Shared
// by all connections and the Browser.

#include "model/Results.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace testserver {

// Who sent a batch and what: the request's side of its line. The outcome comes from the
// batch's result as the executor left it (BatchResult).
struct BatchEntry {
    int conn = 0;
    std::string user;
    std::string dbBefore;
    std::string sql;
};

// One datagram that the SQL Browser received.
struct BrowserEntry {
    std::string request;  // "CLNT_UCAST_INST", "CLNT_UCAST_EX", … or "malformed"
    std::string instance; // the instance a CLNT_UCAST_INST named
    bool answered = false;
    std::size_t bytes = 0;      // of a malformed datagram
    std::string reason;         // why a malformed datagram was ignored
    std::int64_t malformed = 0; // malformed datagrams so far, this one included
};

class BatchLog {
public:
    // An empty path logs nothing.
    explicit BatchLog(const std::string& path);
    ~BatchLog();
    BatchLog(const BatchLog&) = delete;
    BatchLog& operator=(const BatchLog&) = delete;

    // The line records of `result` its error numbers, whether a cancel or a dropped link ended
    // it, and the files its BACKUPs wrote. A batch that never ran (a fault dropped it, or the
    // client cancelled it while it waited) comes with a result that says only that.
    void batch(const BatchEntry& e, const BatchResult& result);
    // `tls` says how much of the connection travels in TLS: "none", "login" or "session".
    void login(int conn, const std::string& login, bool ok, const std::string& tls);
    void browser(const BrowserEntry& e);

private:
    void write(const std::string& line);

    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

class Diagnostics {
public:
    void line(const std::string& text);

private:
    std::mutex m_mutex;
};

} // namespace testserver
