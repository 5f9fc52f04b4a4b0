#pragma once
// The sessions of the server and what each is running, as sys.dm_exec_requests shows them:
// every live connection holds a session id of its own, and each statement of a batch stands in
// the request table while it runs. Both live in the state the connections share
// (server/ServerState.h), under its mutex; a statement that takes its time lets go of the mutex
// while it waits, which is when another connection reads the view and sees it. The session
// leases its id; the executor registers statements.

#include <chrono>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace testserver {

// Session ids as a real server hands them to user connections: the lowest free one from 51
// on (1 to 50 are the system's own), given back when the connection ends.
class SessionIds {
public:
    static constexpr int kFirstUserSession = 51;
    static constexpr int kLast = 32767; // session_id is a smallint

    // Throws std::runtime_error when every id is taken, which the server's bound on
    // connections keeps from happening.
    int acquire();
    void release(int id);

private:
    std::set<int> m_inUse;
};

using Clock = std::chrono::steady_clock;

struct RunningRequest {
    int sessionId = SessionIds::kFirstUserSession;
    std::string command; // as the view spells it: "SELECT", "DbccFilesCompact", "BACKUP LOG", …
    int databaseId = 1;
    // While a statement waits it is "suspended": a real server's shrink, backup or checkpoint
    // spends most of its time waiting for its disk (PAGEIOLATCH_*, BACKUPIO, WRITELOG), and a
    // statement on a worker without waiting is "running", as the session reading the view.
    bool waiting = false;
    // A statement that reports progress is done `progressSeconds` after `progressStart`;
    // 0: it reports none (a CHECKPOINT), and percent_complete reads 0 as on a real server.
    Clock::time_point progressStart{};
    double progressSeconds = 0;

    double percentComplete(Clock::time_point now) const;
    const char* status() const { return waiting ? "suspended" : "running"; }
};

class RequestTable {
public:
    // A statement's place in the table for as long as it runs; the holder keeps the server's
    // mutex whenever it touches the request or lets the registration go.
    class Registration {
    public:
        Registration(RequestTable& table, RunningRequest request);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        RunningRequest& request() { return *m_it; }

    private:
        RequestTable& m_table;
        std::list<RunningRequest>::iterator m_it;
    };

    // Every request running now, in the order they started.
    std::vector<RunningRequest> snapshot() const;
    bool empty() const { return m_requests.empty(); }

private:
    // A list: a registration holds its element while others come and go.
    std::list<RunningRequest> m_requests;
};

} // namespace testserver
