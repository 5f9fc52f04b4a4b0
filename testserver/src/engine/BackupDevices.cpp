#include "engine/BackupDevices.h"

#include "base/Text.h"
#include "model/Messages.h"

#include <algorithm>

namespace testserver {

namespace {

// What a backup set costs beyond its pages: the media header and the set's own headers.
constexpr std::int64_t kBackupHeaderKb = 64;

bool isSeparator(char c, bool linuxPaths)
{
    return c == '/' || (!linuxPaths && c == '\\');
}

BackupFile* findFile(Catalogue& catalogue, const std::string& key)
{
    for (BackupFile& f : catalogue.backupFiles)
        if (f.key == key)
            return &f;
    return nullptr;
}

} // namespace

std::string pathKey(std::string_view path, bool linuxPaths)
{
    const char sep = linuxPaths ? '/' : '\\';
    std::string out;
    for (const char c : path) {
        if (isSeparator(c, linuxPaths)) {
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
        if (isSeparator(path[i], linuxPaths))
            last = i;
    if (last == std::string_view::npos)
        return {};
    // The root keeps its separator: "/" of "/x.trn", "C:\" of "C:\x.trn".
    const bool root = last == 0 || (!linuxPaths && last == 2 && path[1] == ':');
    return std::string(path.substr(0, root ? last + 1 : last));
}

std::optional<std::vector<OpenedDevice>> openBackupDevices(StatementContext& ctx,
                                                           const std::vector<std::string>& disks)
{
    const Catalogue& c = ctx.catalogue;
    std::vector<OpenedDevice> opened;
    for (const std::string& disk : disks) {
        OpenedDevice d;
        d.path = disk;
        std::string folder = folderOf(disk, c.linuxPaths);
        if (folder.empty() && !disk.empty() && !c.backupDirectory.empty()) {
            // A bare file name lands in the default backup directory.
            folder = c.backupDirectory;
            const bool endsInSeparator = isSeparator(folder.back(), c.linuxPaths);
            d.path = folder + (endsInSeparator ? "" : c.linuxPaths ? "/" : "\\") + disk;
        }
        d.key = pathKey(d.path, c.linuxPaths);
        const std::string folderKey = pathKey(folder, c.linuxPaths);
        const bool exists =
            !folder.empty() &&
            std::any_of(c.directories.begin(), c.directories.end(), [&](const std::string& dir) {
                return pathKey(dir, c.linuxPaths) == folderKey;
            });
        const int osError = !exists ? 3 : c.faults.backupOsError;
        if (osError != 0) {
            // Only numbers the table knows get into a catalogue's fault.
            ctx.raise(3201, {d.path, osErrorText(osError).value_or(std::to_string(osError))});
            return std::nullopt;
        }
        opened.push_back(std::move(d));
    }
    return opened;
}

int nextBackupNumber(const Catalogue& catalogue, const std::vector<OpenedDevice>& devices,
                     bool init)
{
    if (init || devices.empty())
        return 1;
    for (const BackupFile& f : catalogue.backupFiles)
        if (f.key == devices.front().key)
            return f.backups + 1;
    return 1;
}

void writeBackup(StatementContext& ctx, const std::vector<OpenedDevice>& devices,
                 const std::string& database, std::int64_t pages, bool init)
{
    if (devices.empty())
        return;
    const auto stripes = static_cast<std::int64_t>(devices.size());
    const std::int64_t kb = (pages + stripes - 1) / stripes * 8 + kBackupHeaderKb;
    for (const OpenedDevice& d : devices) {
        BackupFile* f = findFile(ctx.catalogue, d.key);
        if (!f) {
            ctx.catalogue.backupFiles.push_back({d.key, 0, 0});
            f = &ctx.catalogue.backupFiles.back();
        }
        if (init) {
            f->sizeKb = 0;
            f->backups = 0;
        }
        f->sizeKb += kb;
        ++f->backups;
        ctx.result.backupFiles.push_back({d.path, database, f->sizeKb, f->backups});
    }
}

} // namespace testserver
