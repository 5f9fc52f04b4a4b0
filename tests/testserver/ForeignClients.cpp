#include "ForeignClients.h"

#include <cstdio>

namespace clients {

namespace {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `command` through the shell, bounded by coreutils' timeout so that a client that hangs
// cannot hold the test past its own limit, and parses the last line it printed.
nlohmann::json runJsonClient(const std::string& command)
{
    const std::string bounded = "timeout -k 5 150 " + command;
    std::string out;
    FILE* p = ::popen(bounded.c_str(), "r");
    if (!p)
        return {{"failed", "cannot start: " + command}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = ::pclose(p);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    const std::string last =
        out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    nlohmann::json j = nlohmann::json::parse(last, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return {{"failed", "exit status " + std::to_string(status) + ", printed: " + out}};
    return j;
}

} // namespace

nlohmann::json runTedious(const nlohmann::json& job)
{
    return runJsonClient("env NODE_PATH=" + shellQuoted(TEDIOUS_MODULES) + " node " +
                         shellQuoted(TEDIOUS_CLIENT) + " " + shellQuoted(job.dump()));
}

nlohmann::json runJtds(int port, const std::string& user, const std::string& password,
                       const std::vector<std::string>& batches)
{
    std::string command = "java -cp " + shellQuoted(JTDS_JAR) + " " + shellQuoted(JTDS_CLIENT) +
                          " " + std::to_string(port) + " " + shellQuoted(user) + " " +
                          shellQuoted(password);
    for (const std::string& sql : batches)
        command += " " + shellQuoted(sql);
    return runJsonClient(command);
}

std::string smallCatalogue(const std::string& version, const nlohmann::json& faults)
{
    using nlohmann::json;
    const auto database = [](const std::string& name, const char* recovery, const char* wait) {
        return json{
            {"name", name},
            {"recovery", recovery},
            {"log_reuse_wait", wait},
            {"files",
             {{{"name", name}, {"filename", "D:\\Data\\" + name + ".mdf"}, {"size_kb", 8192}},
              {{"name", name + "_log"},
               {"filename", "E:\\Logs\\" + name + "_log.ldf"},
               {"size_kb", 4096},
               {"used_kb", 2048},
               {"usage", "log only"}}}}};
    };
    return json{{"version", version},
                {"logins", {{{"name", "sa"}, {"password", ""}}}},
                {"databases",
                 {database("master", "SIMPLE", "NOTHING"), database("pubs", "FULL", "LOG_BACKUP")}},
                {"faults", faults}}
        .dump();
}

} // namespace clients
