/*
 * Resolves the DISK devices of a backup to full paths and comparison keys, and records what each
 * backup adds to its file in the catalogue. openBackupDevices comes first and either returns every
 * device or raises 3201 and returns nothing. nextBackupNumber reads the existing file entries
 * before writeBackup changes them. writeBackup creates or updates one catalogue entry per device,
 * keyed by the device's path key, and reports each entry in the statement's result.
 */
#include "engine/BackupDevices.h"

#include "model/Messages.h"
#include "model/ServerPaths.h"

#include <algorithm>

namespace testserver {

namespace {

// What a backup set costs beyond its pages: the media header and the set's own headers.
constexpr std::int64_t kBackupHeaderKb = 64;

// Files are matched by path key, so two spellings that the file system treats as the same path
// find the same entry.
BackupFile* findFile(Catalogue& catalogue, const std::string& key)
{
    for (BackupFile& f : catalogue.backupFiles)
        if (f.key == key)
            return &f;
    return nullptr;
}

} // namespace

std::optional<std::vector<OpenedDevice>> openBackupDevices(StatementContext& ctx,
                                                           const std::vector<std::string>& disks)
{
    const Catalogue& c = ctx.catalogue;
    std::vector<OpenedDevice> opened;
    for (const std::string& disk : disks) {
        OpenedDevice d;
        d.path = disk;
        std::string folder = folderOf(disk, c.linuxPaths);
        // An empty folder with a nonempty disk means a bare name. A name of "a.trn" with the
        // backup directory "C:\Bak" becomes "C:\Bak\a.trn" on Windows paths.
        if (folder.empty() && !disk.empty() && !c.backupDirectory.empty()) {
            // A bare file name lands in the default backup directory.
            folder = c.backupDirectory;
            const bool endsInSeparator = isPathSeparator(folder.back(), c.linuxPaths);
            d.path = folder + (endsInSeparator ? "" : c.linuxPaths ? "/" : "\\") + disk;
        }
        d.key = pathKey(d.path, c.linuxPaths);
        const std::string folderKey = pathKey(folder, c.linuxPaths);
        const bool exists =
            !folder.empty() &&
            std::any_of(c.directories.begin(), c.directories.end(), [&](const std::string& dir) {
                return pathKey(dir, c.linuxPaths) == folderKey;
            });
        // A missing folder is OS error 3. Otherwise the catalogue's backup_os_error fault applies,
        // and a fault of 0 lets the device open.
        const int osError = !exists ? 3 : c.faults.backupOsError;
        if (osError != 0) {
            // Only numbers the table knows get into a catalogue's fault.
            ctx.raise(3201, {d.path, osErrorText(osError).value_or(std::to_string(osError))});
            // The first device that fails ends the call, and the devices opened before it are
            // discarded with it.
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
    // Only the first device's file is read: a stripe set keeps the same count in each of its
    // files.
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
    // The pages are split evenly and each share is rounded up. With 10 pages on 3 devices each
    // file gets ceil(10/3)=4 pages, which is 32 KB, plus the 64 KB header, so 96 KB.
    const std::int64_t kb = (pages + stripes - 1) / stripes * 8 + kBackupHeaderKb;
    for (const OpenedDevice& d : devices) {
        BackupFile* f = findFile(ctx.catalogue, d.key);
        if (!f) {
            // The pointer into backupFiles is looked up afresh on each pass, so a push_back here
            // never leaves an older pointer in use.
            ctx.catalogue.backupFiles.push_back({d.key, 0, 0});
            f = &ctx.catalogue.backupFiles.back();
        }
        // INIT overwrites the file, so its size and backup count start again from zero before this
        // backup is added.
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
