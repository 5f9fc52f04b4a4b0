#pragma once
// Backup files on the server's disks: where a TO DISK path lands, whether its folder exists,
// and what a backup adds to its file. Paths are compared as the server's file system does
// (model/ServerPaths.h). BACKUP LOG (LogMaintenance.cpp) opens its devices here.

#include "engine/StatementContext.h"

#include <optional>
#include <string>
#include <vector>

namespace testserver {

struct OpenedDevice {
    std::string path; // as the server opened it: a bare name joined to the backup directory
    std::string key;
};

// Opens the DISK devices of a BACKUP, as the server does before it reads the log. A device
// that cannot be opened (its folder does not exist, or the backup_os_error fault) raises 3201
// and gives nothing.
std::optional<std::vector<OpenedDevice>> openBackupDevices(StatementContext& ctx,
                                                           const std::vector<std::string>& disks);
// The number the backup about to be written gets in its files: 1 in a new file or with INIT,
// else one after the backups the first file holds.
int nextBackupNumber(const Catalogue& catalogue, const std::vector<OpenedDevice>& devices,
                     bool init);
// Writes a backup of `pages` log pages across `devices` (a striped backup splits them) and
// tells the batch log.
void writeBackup(StatementContext& ctx, const std::vector<OpenedDevice>& devices,
                 const std::string& database, std::int64_t pages, bool init);

} // namespace testserver
