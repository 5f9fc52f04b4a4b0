#pragma once
// What every statement of a batch works with: the catalogue, the connection's settings, the
// generation, the requests running on the server, and the batch's result so far with the ways
// a statement adds to it. The core that runs a batch (Executor.cpp) makes one per batch and
// hands it to the statements of each subject: selects and catalog views, system procedures,
// log maintenance.

#include "engine/Requests.h"
#include "engine/SessionSettings.h"
#include "model/Catalogue.h"
#include "model/Results.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace testserver {

// What the batch does after a statement: go on, or end here (nothing after it runs).
enum class Flow { Continue, EndBatch };

struct StatementContext {
    StatementContext(Catalogue& c, RequestTable& r, SessionSettings& s, const WaitFunction& w)
        : catalogue(c), requests(r), session(s), generation(c.generation), wait(w)
    {
    }

    Catalogue& catalogue;
    RequestTable& requests;
    SessionSettings& session;
    const Generation& generation;
    const WaitFunction& wait; // may be empty
    BatchResult result;
    int line = 1;                      // of the statement running
    RunningRequest* running = nullptr; // the statement running, as the request table holds it

    // Spends `seconds` as a statement that takes its time (a fault's delay): meanwhile the
    // request shows as suspended and, when it `reportsProgress`, with percent_complete rising
    // evenly from 0 to 100. False when the client cancelled meanwhile: the batch ends at this
    // statement, without its effect, and `result.cancelled` says so. Without a wait function
    // or a delay nothing waits.
    bool takeTime(double seconds, bool reportsProgress);

    // A message from the server's table, in this generation's wording.
    void raise(int number, std::initializer_list<std::string_view> args = {},
               std::string procedure = {});
    // A message the table does not hold: PRINT's text, a fault's own error.
    void message(int number, int severity, std::string text, int state = 1,
                 std::string procedure = {});
    void done(Done d);
    // The DONE of a statement that a run-time error ended.
    void failedStatement(std::uint16_t cmd = kCmdNone);
    Database& currentDatabase();
    // The login is in the sysadmin server role.
    bool isSysadmin() const;
    // The login owns `db` (db_owner) or is a sysadmin: what log maintenance needs.
    bool hasOwnerRights(const Database& db) const;
};

} // namespace testserver
