#pragma once
// The batch log: one JSON line per batch, per login and per datagram of the SQL Browser,
// appended and flushed before the client sees the answer, so a test that got its answer can
// read the line at once. Also the server's diagnostics on stderr, one line per event. Shared
// by all connections and the Browser.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace testserver {

struct BatchEntry {
    int conn = 0;
    std::string user;
    std::string dbBefore;
    std::string sql;
    std::vector<int> errors;
    bool cancelled = false; // the client's attention arrived before the batch ran
    bool dropped = false;   // the drop_on_batch fault closed the connection instead
    // The files its BACKUPs wrote: path, database, size of the whole file, backups it holds.
    struct File {
        std::string path;
        std::string database;
        std::int64_t sizeKb = 0;
        int backups = 0;
    };
    std::vector<File> backupFiles = {};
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

    void batch(const BatchEntry& e);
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
