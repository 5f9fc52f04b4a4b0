#pragma once
// The trust layer's enumerations by name in GoogleTest's messages, instead of their bytes.

#include "trust/Probe.h"
#include "trust/Verify.h"

#include <ostream>

namespace trust {

inline void PrintTo(ProbeFailure f, std::ostream* os)
{
    constexpr const char* names[] = {"None",     "NameNotResolved", "Refused",     "Unreachable",
                                     "TimedOut", "NotTds",          "TlsHandshake"};
    *os << names[static_cast<int>(f)];
}

inline void PrintTo(Doubt d, std::ostream* os)
{
    constexpr const char* names[] = {"SelfSigned", "UnknownIssuer", "OtherName",
                                     "Expired",    "NotYetValid",   "BrokenChain"};
    *os << names[static_cast<int>(d)];
}

} // namespace trust
