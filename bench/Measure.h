// What the benchmarks measure with: a clock in milliseconds, medians, and the process's memory
// from /proc (the peak since the last reset, and what is resident now).
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A line of /proc/self/status in KB: "VmHWM:" is the peak resident memory since the last
// resetPeak(), "VmRSS:" the memory resident now.
inline long statusKilobytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// Starts the peak anew from the memory in use now, so that what the bench built before (a
// catalogue for the server) does not count as the program's.
inline void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
