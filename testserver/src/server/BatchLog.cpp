/*
 * Writes the batch log as JSON lines and the diagnostics to stderr. Each record builds its line by
 * concatenation, with its strings quoted and escaped through nlohmann::json, and hands the line to
 * write. write takes the mutex, appends a newline and flushes, so lines written through one
 * BatchLog do not interleave and reach the file before the call returns. Timestamps are seconds
 * since the Unix epoch, with the milliseconds as a fraction.
 */
#include "server/BatchLog.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace testserver {

namespace {

std::string jsonString(const std::string& s)
{
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so a batch with odd
    // bytes still gets its line; ensure_ascii false leaves other characters unescaped.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char buf[32];
    // %03lld keeps the milliseconds' leading zeros: 12005 ms prints 12.005.
    std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return buf;
}

} // namespace

BatchLog::BatchLog(const std::string& path)
{
    // The path is empty, m_file stays null, and write then drops every line.
    if (path.empty())
        return;
    m_file = std::fopen(path.c_str(), "a");
    // An unopenable path throws std::runtime_error naming it.
    if (!m_file)
        throw std::runtime_error("cannot open the log " + path);
}

BatchLog::~BatchLog()
{
    if (m_file)
        std::fclose(m_file);
}

void BatchLog::write(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    // The flush lets a reader of the file see the line as soon as the call returns.
    std::fflush(m_file);
}

void BatchLog::batch(const BatchEntry& e, const BatchResult& result)
{
    const std::vector<int> numbers = result.errorNumbers();
    std::string errors = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        errors += (i ? ", " : "") + std::to_string(numbers[i]);
    errors += "]";
    // A batch is ok with no error message, no cancel and no dropped link; informational messages
    // alone still count as ok.
    const bool ok = numbers.empty() && !result.cancelled && !result.dropped;
    std::string line = "{\"t\": " + timestamp() + ", \"conn\": " + std::to_string(e.conn) +
                       ", \"user\": " + jsonString(e.user) +
                       ", \"db_before\": " + jsonString(e.dbBefore) +
                       ", \"sql\": " + jsonString(e.sql) + ", \"outcome\": \"" +
                       (ok ? "ok" : "error") + "\", \"errors\": " + errors;
    // The cancelled and dropped keys appear only when true.
    if (result.cancelled)
        line += ", \"cancelled\": true";
    if (result.dropped)
        line += ", \"dropped\": true";
    // backup_files is left out when no BACKUP wrote a file.
    if (!result.backupFiles.empty()) {
        line += ", \"backup_files\": [";
        for (std::size_t i = 0; i < result.backupFiles.size(); ++i) {
            const BackupFileWrite& f = result.backupFiles[i];
            line += std::string(i ? ", " : "") + "{\"path\": " + jsonString(f.path) +
                    ", \"database\": " + jsonString(f.database) +
                    ", \"size_kb\": " + std::to_string(f.sizeKb) +
                    ", \"backups\": " + std::to_string(f.backups) + "}";
        }
        line += "]";
    }
    write(line + "}");
}

void BatchLog::login(int conn, const std::string& login, bool ok, const std::string& tls)
{
    write("{\"t\": " + timestamp() + ", \"conn\": " + std::to_string(conn) +
          ", \"login\": " + jsonString(login) + ", \"ok\": " + (ok ? "true" : "false") +
          ", \"tls\": " + jsonString(tls) + "}");
}

void BatchLog::browser(const BrowserEntry& e)
{
    std::string line = "{\"t\": " + timestamp() + ", \"browser\": " + jsonString(e.request);
    // A malformed datagram records its size, reason and running count; any other request records
    // the instance when one was named, and whether it was answered.
    if (e.request == "malformed")
        line += ", \"bytes\": " + std::to_string(e.bytes) +
                ", \"reason\": " + jsonString(e.reason) +
                ", \"malformed\": " + std::to_string(e.malformed);
    else
        line += (e.instance.empty() ? std::string() : ", \"instance\": " + jsonString(e.instance)) +
                ", \"answered\": " + (e.answered ? "true" : "false");
    write(line + "}");
}

void Diagnostics::line(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // Each diagnostic gets the prefix testserver: and is flushed, and the mutex keeps lines from
    // concurrent callers whole.
    std::fprintf(stderr, "testserver: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace testserver
