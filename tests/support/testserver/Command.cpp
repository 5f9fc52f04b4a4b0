/*
 * Runs shell commands for tests under a coreutils `timeout` and collects their output.
 * `shellQuoted` makes one shell word, which `run` uses to wrap the command for `sh -c` and `tsql`
 * uses for the login values. `tsql` passes its input through a quoted here-document.
 */
#include "testserver/Command.h"

#include <cstdio>

namespace command {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Output run(const std::string& shellCommand, int timeoutSeconds)
{
    // `timeout` sends TERM after the given seconds and KILL 5 seconds later if the command is
    // still running.
    const std::string bounded =
        "timeout -k 5 " + std::to_string(timeoutSeconds) + " sh -c " + shellQuoted(shellCommand);
    Output out;
    FILE* p = ::popen(bounded.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.text.append(buf, n);
    out.status = ::pclose(p);
    return out;
}

std::string tsql(int port, const std::string& user, const std::string& password,
                 const std::string& input)
{
    // The quoted here-document delimiter keeps the shell from expanding anything in the input. The
    // input should end in a newline so that END_OF_INPUT stands on its own line.
    return run("tsql -H 127.0.0.1 -p " + std::to_string(port) + " -U " + shellQuoted(user) +
               " -P " + shellQuoted(password) + " 2>&1 <<'END_OF_INPUT'\n" + input +
               "END_OF_INPUT\n")
        .text;
}

} // namespace command
