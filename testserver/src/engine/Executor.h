#pragma once
// Layer engine/: runs statements on the model; sees base/, model/ and sql/.
//
// Runs one batch against the catalogue, as the server of the catalogue's generation would:
// compile errors reject the whole batch, run-time errors end their statement (or the batch,
// where the server does so). Each statement stands in `requests` while it runs, where
// sys.dm_exec_requests on any connection reads it. The caller holds ServerState::mutex, except
// while `wait` runs. Used by the session and by the tests directly.

#include "engine/Requests.h"
#include "engine/SessionSettings.h"
#include "model/Catalogue.h"
#include "model/Results.h"

#include <string_view>

namespace testserver {

BatchResult executeBatch(std::string_view sql, Catalogue& catalogue, RequestTable& requests,
                         SessionSettings& session, const WaitFunction& wait = {});

// A batch on a server with this one connection: sys.dm_exec_requests shows its own requests.
BatchResult executeBatch(std::string_view sql, Catalogue& catalogue, SessionSettings& session,
                         const WaitFunction& wait = {});

} // namespace testserver
