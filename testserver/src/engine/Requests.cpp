/*
 * Implements session id leasing and a request's progress. It also implements the request table,
 * whose registrations add their request when built and remove it when destroyed.
 */
#include "engine/Requests.h"

#include <algorithm>
#include <stdexcept>

namespace testserver {

int SessionIds::acquire()
{
    // With {51, 52, 54} in use, the walk passes 51 and 52 and stops at 53; with none in use it
    // returns 51.
    int id = kFirstUserSession;
    for (int used : m_inUse) { // in ascending order: the first gap is the lowest free id
        if (used != id)
            break;
        ++id;
    }
    if (id > kLast)
        throw std::runtime_error("every session id is taken");
    m_inUse.insert(id);
    return id;
}

void SessionIds::release(int id)
{
    m_inUse.erase(id);
}

double RunningRequest::percentComplete(Clock::time_point now) const
{
    if (progressSeconds <= 0)
        return 0;
    const double elapsed = std::chrono::duration<double>(now - progressStart).count();
    // Example: 20 progress seconds with 5 elapsed give 25. A reading before progressStart clamps
    // to 0, and one past the end clamps to 100.
    return std::clamp(100.0 * elapsed / progressSeconds, 0.0, 100.0);
}

RequestTable::Registration::Registration(RequestTable& table, RunningRequest request)
    : m_table(table), m_it(table.m_requests.insert(table.m_requests.end(), std::move(request)))
{
}

RequestTable::Registration::~Registration()
{
    m_table.m_requests.erase(m_it);
}

std::vector<RunningRequest> RequestTable::snapshot() const
{
    return {m_requests.begin(), m_requests.end()};
}

} // namespace testserver
