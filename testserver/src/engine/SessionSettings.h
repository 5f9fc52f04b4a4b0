#pragma once
// What a connection lends the statements of its batches: the settings they read and change, and
// the way a statement that takes its time waits. The session owns them; the executor and every
// statement (StatementContext.h) work with them.

#include <functional>
#include <string>

namespace testserver {

// Per-connection settings that statements read and change.
struct SessionSettings {
    int spid = 51;
    std::string user = "sa"; // the login
    std::string database = "master";
    bool noCount = false;
    bool quotedIdentifier = true;
    bool implicitTransactions = false;
    int tranCount = 0;
};

// How a statement that takes a while (a CHECKPOINT, DBCC SHRINKFILE or BACKUP LOG under the
// checkpoint_delay_s, shrink_seconds and backup_seconds faults) spends `seconds`: true when the
// time passed, false when the client cancelled meanwhile (or left), and the batch then ends
// there with BatchResult::cancelled set. The session lets go of ServerState::mutex while it
// waits, so that other connections run and see the statement in sys.dm_exec_requests.
// Without one, nothing waits.
using WaitFunction = std::function<bool(double seconds)>;

} // namespace testserver
