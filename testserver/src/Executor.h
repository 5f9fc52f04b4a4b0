#pragma once
// Runs one batch against the catalogue, as the server of the catalogue's generation would:
// compile errors reject the whole batch, run-time errors end their statement (or the batch,
// where the server does so). The caller holds ServerState::mutex, except while `wait` runs.
// Used by the session and by the tests directly.

#include "Catalogue.h"
#include "Results.h"

#include <functional>
#include <string>
#include <string_view>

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

// How a statement that takes a while (a CHECKPOINT under the checkpoint_delay_s fault) spends
// `seconds`: true when the time passed, false when the client cancelled meanwhile (or left),
// and the batch then ends there with BatchResult::cancelled set. The session lets go of
// ServerState::mutex while it waits. Without one, nothing waits.
using WaitFunction = std::function<bool(double seconds)>;

BatchResult executeBatch(std::string_view sql, Catalogue& catalogue, SessionSettings& session,
                         const WaitFunction& wait = {});

} // namespace testserver
