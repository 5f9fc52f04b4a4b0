#pragma once
// The error for malformed or hostile input from the wire. Whoever reads a request throws it;
// the session catches it, logs the reason in one line and closes only that connection.

#include <stdexcept>

namespace testserver {

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace testserver
