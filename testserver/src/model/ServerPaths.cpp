/*
 * Compares and splits paths on the server's disks, with a flag on each call choosing Linux or
 * Windows rules. pathKey rewrites every separator to the native one, collapses runs of separators,
 * trims a trailing one and folds case on Windows; folderOf cuts at the last separator.
 */
#include "model/ServerPaths.h"

#include "base/Text.h"

namespace testserver {

bool isPathSeparator(char c, bool linuxPaths)
{
    return c == '/' || (!linuxPaths && c == '\\');
}

std::string pathKey(std::string_view path, bool linuxPaths)
{
    const char sep = linuxPaths ? '/' : '\\';
    std::string out;
    for (const char c : path) {
        if (isPathSeparator(c, linuxPaths)) {
            // A UNC path (\\host\share) keeps its two leading separators.
            if (!out.empty() && out.back() == sep && !(out.size() == 1 && !linuxPaths))
                continue;
            out += sep;
        } else {
            out += c;
        }
    }
    const bool root = out.size() == 1 || (!linuxPaths && out.size() == 3 && out[1] == ':');
    if (out.size() > 1 && out.back() == sep && !root)
        out.pop_back();
    return linuxPaths ? out : sqlFold(out);
}

std::string folderOf(std::string_view path, bool linuxPaths)
{
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (isPathSeparator(path[i], linuxPaths))
            last = i;
    if (last == std::string_view::npos)
        return {};
    // The root keeps its separator: "/" of "/x.trn", "C:\" of "C:\x.trn".
    const bool root = last == 0 || (!linuxPaths && last == 2 && path[1] == ':');
    return std::string(path.substr(0, root ? last + 1 : last));
}

} // namespace testserver
