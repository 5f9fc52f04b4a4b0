#include "Catalogues.h"

#include <algorithm>
#include <vector>

namespace e2e {

namespace {

// The log's VLFs: 256 KB each, with a boundary where the used space ends, the first alone active
// (it holds the log's current end). A truncation leaves that one, so a shrink then reaches any
// target of whole megabytes and the 512-KB minimum; while the log is held, its used space keeps
// the file at that size to the page. Every shrink ends where it did before the server knew VLFs.
nlohmann::json vlfs(int sizeKb, int usedKb)
{
    constexpr int kHeaderKb = 8;
    constexpr int kVlfKb = 256;
    std::vector<int> ends;
    for (int end = kVlfKb; end < sizeKb; end += kVlfKb)
        ends.push_back(end);
    const int usedEnd = (usedKb + 7) / 8 * 8;
    if (usedEnd > kHeaderKb && usedEnd < sizeKb && usedEnd % kVlfKb != 0)
        ends.insert(std::upper_bound(ends.begin(), ends.end(), usedEnd), usedEnd);
    ends.push_back(sizeKb);
    nlohmann::json list = nlohmann::json::array();
    int begin = kHeaderKb;
    for (const int end : ends) {
        list.push_back({{"size_kb", end - begin}, {"active", list.empty()}});
        begin = end;
    }
    return list;
}

} // namespace

nlohmann::json logFile(const std::string& name, const std::string& path, int sizeKb, int usedKb,
                       int minKb)
{
    nlohmann::json file = {{"name", name},    {"filename", path},  {"size_kb", sizeKb},
                           {"min_kb", minKb}, {"used_kb", usedKb}, {"usage", "log only"}};
    if (sizeKb >= 2 * 256)
        file["vlfs"] = vlfs(sizeKb, usedKb);
    return file;
}

nlohmann::json dataFile(const std::string& name, const std::string& path, int sizeKb)
{
    return {{"name", name}, {"filename", path}, {"size_kb", sizeKb}, {"usage", "data only"}};
}

nlohmann::json database(const std::string& name, nlohmann::json files, const std::string& recovery)
{
    // No full backup: no log backup chain, so OK asks nothing (tests of the chain give one).
    return {{"name", name},
            {"recovery", recovery},
            {"log_reuse_wait", "NOTHING"},
            {"full_backup", false},
            {"files", std::move(files)}};
}

nlohmann::json catalogueOf(nlohmann::json databases, const std::string& password,
                           const std::string& version)
{
    nlohmann::json all = nlohmann::json::array();
    all.push_back(database("master",
                           {dataFile("master", "C:\\MSSQL\\Data\\master.mdf", 12800),
                            logFile("mastlog", "C:\\MSSQL\\Data\\mastlog.ldf", 1024, 300)},
                           "SIMPLE"));
    for (auto& db : databases) {
        all.push_back(std::move(db));
    }
    return {{"version", version},
            {"server_name", "TESTSRV"},
            {"logins", {{{"name", "sa"}, {"password", password}}}},
            {"databases", std::move(all)},
            {"faults", nlohmann::json::object()}};
}

nlohmann::json paddedNames()
{
    return catalogueOf({database("  pubs  ", {logFile("pubs_log", "C:\\pubs_log.ldf", 2048)}),
                        database("\tNorthwind", {logFile("nw_log", "C:\\nw_log.ldf", 2048)}),
                        database("销售数据", {logFile("sales_log", "C:\\sales_log.ldf", 2048)})});
}

} // namespace e2e
