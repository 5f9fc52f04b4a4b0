#pragma once
// Paths on the server's disks as the server's file system reads them: on Windows without case
// and with '\' and '/' alike, on Linux byte for byte with '/' alone (Catalogue::linuxPaths). The
// catalogue lists its folders with folderOf; BACKUP (engine/BackupDevices.h) finds its devices'
// folders and files with them.

#include <string>
#include <string_view>

namespace testserver {

bool isPathSeparator(char c, bool linuxPaths);
// A path as the file system compares it: one separator between parts, none at the end but
// the root's, and on Windows '\' only and case folded.
std::string pathKey(std::string_view path, bool linuxPaths);
// The folder of a file's path as written ("C:\Data" of "C:\Data\x.mdf", "C:\" of "C:\x.mdf");
// empty for a bare file name.
std::string folderOf(std::string_view path, bool linuxPaths);

} // namespace testserver
