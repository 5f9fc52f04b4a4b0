#pragma once
// Runs a program that none of us wrote (tsql, node, java) through the shell for a test, bounded
// in time so that a client that hangs cannot hold the test past its own limit, and returns what
// it printed.

#include <string>

namespace command {

struct Output {
    std::string text; // stdout, and stderr where the command sends it there
    int status = -1;  // as pclose() gives it; -1 when the shell could not be started
};

Output run(const std::string& shellCommand, int timeoutSeconds = 60);

// FreeTDS's tsql logged in to 127.0.0.1:port as `user` with `password`, fed `input` (lines
// with "go" after each batch), its stderr joined to its stdout.
std::string tsql(int port, const std::string& user, const std::string& password,
                 const std::string& input);

// `s` as one word for the shell, between single quotes.
std::string shellQuoted(const std::string& s);

} // namespace command
