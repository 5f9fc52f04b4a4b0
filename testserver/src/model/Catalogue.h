#pragma once
// Layer model/: what the server is and what a batch yields; sees base/.
//
// The server's world: the databases, files, logins and fault knobs of one catalogue file, and
// the generation (2000, 2005, …) that its version number picks (Generation.h). Loaded once at
// start; the executor changes it in memory under the lock of the state that every connection
// shares (server/ServerState.h).

#include "model/EncryptionSetting.h"
#include "model/Generation.h"
#include "model/VirtualLog.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testserver {

class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DbFile {
    std::string name;
    int fileId = 1;
    std::string fileName;
    std::optional<std::string> fileGroup;
    std::optional<std::string> sizeText; // served verbatim until a shrink changes the size
    std::int64_t sizeKb = 0;
    std::int64_t minKb = 0;
    std::int64_t usedKb = 0;
    std::string maxSize = "Unlimited"; // as sp_helpfile shows it: "Unlimited" or "N KB"
    std::string growth = "10%";        // as sp_helpfile shows it: "N%" or "N KB"
    std::string usage = "data only";
    bool isLog = false;
    // A log file's VLFs in file order, the first after the 8-KB header; none for a data file.
    std::vector<Vlf> vlfs;

    std::string sizeForDisplay() const;
    // The most the file may grow to, read from `maxSize` ("N KB", or N with MB, GB or TB); none
    // when it says Unlimited or anything else.
    std::optional<std::int64_t> maxSizeKb() const;
    // `growth` as sys.database_files reads it: a percent, or a step in KB (0: no growth).
    struct Growth {
        bool percent = false;
        std::int64_t value = 0; // the percent, or KB
    };
    Growth growthSetting() const;
};

struct Database {
    std::string name;
    int id = 1;
    std::string recovery = "FULL";        // SIMPLE, FULL or BULK_LOGGED
    std::string logReuseWait = "NOTHING"; // as sys.databases.log_reuse_wait_desc spells it
    // What a truncation cannot clear and that holds the log for the server's life
    // (ACTIVE_TRANSACTION, REPLICATION, …); empty: nothing holds it.
    std::string holdsLog;
    std::string availabilityGroup; // empty: not in an availability group
    bool mirrored = false;         // in a database mirroring session
    // Logins with db_owner rights in it; sysadmins have them everywhere anyway.
    std::vector<std::string> owners;
    // It has a current full backup (`full_backup`, once `database_backup`): the log backup
    // chain is whole, so BACKUP LOG can run. Switching a FULL or BULK_LOGGED database to
    // SIMPLE breaks the chain and clears it.
    bool databaseBackup = true;
    // Log backups taken while the server ran; each moves last_log_backup_lsn on.
    int logBackups = 0;
    // A fault: sp_dboption on it fails with 15247 for every login, owner and sysadmin alike.
    bool dboptionDenied = false;
    std::vector<DbFile> files;
};

struct LoginEntry {
    std::string name;
    std::string password;
    bool sysadmin = false; // in the sysadmin server role; the default is true for sa only
};

// The database-list query fails while `remaining` is not 0; -1 means always.
struct ListQueryFault {
    std::int64_t remaining = 0;
    int number = 229;
    int severity = 14;
    int state = 5;
    std::string message;        // empty: the generation's wording of error 229
    std::int64_t afterRows = 0; // rows sent before the error, as a SELECT that fails part way
};

struct Faults {
    double loginDelaySeconds = 0;
    double batchDelaySeconds = 0;
    double checkpointDelaySeconds = 0;       // how long each CHECKPOINT takes
    double shrinkSeconds = 0;                // how long each DBCC SHRINKFILE takes
    double backupSeconds = 0;                // how long each BACKUP LOG … TO DISK takes
    bool checkpointDrops = false;            // a delayed CHECKPOINT drops the connection instead
    std::vector<std::int64_t> delayBatches;  // when given, only these batches wait the delay
    std::vector<std::string> helpfileOmit;   // columns that sp_helpfile leaves out
    std::vector<std::int64_t> dropOnBatches; // server-wide batch numbers, counted from 1
    ListQueryFault failListQuery;
    int backupOsError = 0; // every backup device fails to open with this system error; 0: none
    // The disk that holds the files fills after this many SIZE growths (ALTER DATABASE … MODIFY
    // FILE) on the server; every later one fails with operating system error 112. -1: never.
    std::int64_t growthDiskFullAfter = -1;
    double growthDelaySeconds = 0; // how long each SIZE growth takes (zeroing the new space)
};

// A backup file the server wrote while it ran.
struct BackupFile {
    std::string key; // the path as the server's file system compares it (ServerPaths.h)
    std::int64_t sizeKb = 0;
    int backups = 0;
};

struct Catalogue {
    std::string version;
    Generation generation;
    std::string serverName = "TESTSRV";
    // The named instance this server is, as clients write it after the backslash
    // (host\SQLEXPRESS); empty: the default instance, which the SQL Browser and PRELOGIN call
    // MSSQLSERVER.
    std::string instance;
    std::string versionText; // @@VERSION; generated from the generation when not given
    // SERVERPROPERTY('EngineEdition') (3 is Enterprise or Developer) and SERVERPROPERTY('Edition'),
    // both in step with the edition that @@VERSION names (Edition.h).
    int engineEdition = 3;
    std::string edition;
    EncryptionSetting encryption = EncryptionSetting::None;
    std::vector<LoginEntry> logins;
    std::vector<Database> databases;
    Faults faults;
    // The default backup directory (empty: none set) and the folders that exist on the server;
    // a server whose paths begin with '/' is a Linux server and compares paths as Linux does.
    std::string backupDirectory;
    std::vector<std::string> directories;
    bool linuxPaths = false;
    std::vector<BackupFile> backupFiles; // written since the start, in order
    std::int64_t fileGrowths = 0;        // SIZE growths done since the start, on any file

    static Catalogue fromJson(const nlohmann::json& j);
    static Catalogue fromText(const std::string& text);
    static Catalogue loadFile(const std::string& path);

    // Azure SQL Database (engine edition 5): a session stays in the database it logged into,
    // and BACKUP and the recovery model are the service's. Managed Instance (8) is an instance
    // as 2022 is, without log backups to disk or another recovery model.
    bool isAzureSqlDatabase() const { return engineEdition == 5; }
    bool isManagedInstance() const { return engineEdition == 8; }

    // The instance's name as the SQL Browser lists it and PRELOGIN compares it.
    std::string instanceName() const { return instance.empty() ? "MSSQLSERVER" : instance; }

    Database* findDatabase(const std::string& name);
    const LoginEntry* findLogin(const std::string& name) const;
};

} // namespace testserver
