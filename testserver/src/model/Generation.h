#pragma once
// The server generations the test server can be, 2000 to 2022: one row each with its version
// (major.minor, as the catalogue's `version` starts), the product version and @@VERSION text a
// real server of it reports, the TDS version its LOGINACK carries, and below it what each
// generation has. The catalogue picks the row; the executor, the parser and the session ask
// the generation rather than comparing version numbers themselves.

#include <cstdint>
#include <string>
#include <string_view>

namespace testserver {

// In order of release, so that "from 2012 on" is a comparison.
enum class Release {
    Sql2000,
    Sql2005,
    Sql2008,
    Sql2008R2,
    Sql2012,
    Sql2014,
    Sql2016,
    Sql2017,
    Sql2019,
    Sql2022
};

struct GenerationRow {
    Release release;
    int major;
    int minor;
    std::string_view name;           // "2008 R2"
    std::string_view productVersion; // what SERVERPROPERTY('ProductVersion') says by default
    std::string_view versionText;    // @@VERSION of a real server with that product version
    std::uint32_t tdsVersion;        // as LOGINACK carries it, e.g. 0x730B0003 for 7.3B
};

struct Generation {
    Release release = Release::Sql2000;
    // The product version of this server, e.g. 8.00.2039: major and minor pick the row.
    int major = 8;
    int minor = 0;
    int build = 0;

    // The generation a product version ("15.0.2000.5", or just "15.0") belongs to; throws
    // std::invalid_argument with a one-line reason for anything else.
    static Generation fromVersion(std::string_view version);

    const GenerationRow& row() const;
    std::uint32_t tdsVersion() const { return row().tdsVersion; }
    std::string releaseName() const { return std::string(row().name); }
    // The real @@VERSION text, showing `productVersion` where the real server showed its own.
    std::string versionText(std::string_view productVersion) const;

    bool since(Release r) const { return release >= r; }
    bool until(Release r) const { return release <= r; }

    // What each generation has.
    bool is2000() const { return release == Release::Sql2000; }
    // sys.databases, sys.database_files and the rest; 2000 has the master.dbo.sys* tables only.
    bool hasSysCatalogViews() const { return since(Release::Sql2005); }
    // Permission checks that do not tell a missing database from a forbidden one (5011).
    bool hidesMissingDatabases() const { return since(Release::Sql2005); }
    bool hasDatabaseMirroring() const { return since(Release::Sql2005); }
    // sys.dm_exec_requests and the other dynamic management views; 2000 has sysprocesses.
    bool hasDynamicManagementViews() const { return since(Release::Sql2005); }
    bool acceptsTruncateOnly() const { return until(Release::Sql2005); }
    bool hasSpDboption() const { return until(Release::Sql2008R2); }
    bool hasAvailabilityGroups() const { return since(Release::Sql2012); }
    bool hasProductMajorVersion() const { return since(Release::Sql2012); }
    bool hasInstanceDefaultBackupPath() const { return since(Release::Sql2019); }
    bool hasShrinkWaitAtLowPriority() const { return since(Release::Sql2022); }
    // DBCC LOGINFO's first column, RecoveryUnitId, came with 2012.
    bool hasRecoveryUnitId() const { return since(Release::Sql2012); }
    // sys.dm_db_log_info came with 2016 SP2 (13.0.5026); 2016 RTM and SP1 do not have it.
    bool hasDbLogInfo() const
    {
        return since(Release::Sql2017) || (release == Release::Sql2016 && build >= 5026);
    }
    // The column sys.dm_db_log_info gained with 2019.
    bool hasVlfEncryptorThumbprint() const { return since(Release::Sql2019); }
    // The permission that database-scoped dynamic management views ask for: VIEW DATABASE
    // STATE, from 2022 VIEW DATABASE PERFORMANCE STATE.
    std::string_view databaseStatePermission() const
    {
        return since(Release::Sql2022) ? "VIEW DATABASE PERFORMANCE STATE" : "VIEW DATABASE STATE";
    }
    // Whether sys.databases.log_reuse_wait_desc can read so on this generation.
    bool knowsLogReuseWait(std::string_view reason) const;
};

} // namespace testserver
