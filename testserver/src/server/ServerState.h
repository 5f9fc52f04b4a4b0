#pragma once
// Everything the connections share: the catalogue, the count of batches and the sessions with
// the statements they run. Each batch runs with `mutex` held, so a batch sees and leaves the
// catalogue consistent, and a shrink on one connection shows on the next. The program makes one
// (main.cpp) and the server hands it to every session, which lends the catalogue and the request
// table to the executor for a batch.

#include "engine/Requests.h"
#include "model/Catalogue.h"

#include <cstdint>
#include <mutex>

namespace testserver {

struct ServerState {
    std::mutex mutex;
    Catalogue catalogue;
    std::int64_t batchesReceived = 0;
    SessionIds sessionIds;
    RequestTable requests;
};

} // namespace testserver
