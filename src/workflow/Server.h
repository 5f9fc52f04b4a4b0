// The kinds of server the tool meets, read from what the server says of itself: the version it
// reports at login ("08.00.2039") and, on version 12 only, its engine edition. Everything that
// differs between generations and services asks the kind, never the version's numbers.
#pragma once

#include <optional>

#include <QString>

namespace workflow {

enum class ServerKind {
    Before2008,       // 2000, 2005: a log is truncated by BACKUP LOG ... WITH TRUNCATE_ONLY
    Sql2008,          // 2008, 2008 R2: the recovery model switch, no availability groups yet
    Sql2012On,        // SQL Server 2012 and later: the switch, and availability groups exist
    AzureSqlDatabase, // engine edition 5: a database is reached by a connection of its own
    ManagedInstance,  // engine edition 8: reached as a SQL Server 2022 is
};

// The major number of the version ("08.00.2039" is 8); 0 when it cannot be read.
int majorVersion(const QString& serverVersion);

// True for the servers whose kind only the engine edition tells: those of version 12 (SQL
// Server 2014 and the two Azure SQL services).
bool readsEngineEdition(const QString& serverVersion);

// The kind from the version and, where it was read, the engine edition. A version that cannot be
// read counts as before 2008: the batch of the older servers is then sent, and a newer server
// refuses it with its own words.
ServerKind serverKind(const QString& serverVersion,
                      std::optional<int> engineEdition = std::nullopt);

// The Azure SQL services: they keep the log backup chain and the recovery model themselves.
bool isService(ServerKind kind);

// From 2012 on a database may be in an availability group (sys.databases has replica_id).
bool hasAvailabilityGroups(ServerKind kind);

// From 2005 on a session's running request can be watched (sys.dm_exec_requests); the tool
// follows a long batch's progress from 2008 on, where its batches run long.
bool followsProgress(ServerKind kind);

// From 2005 on, sys.databases says what holds a database's log (log_reuse_wait_desc).
bool hasLogReuseWait(const QString& serverVersion);

// A log's VLFs are read from sys.dm_db_log_info from 2017 (14.x) and on the Azure SQL services;
// before, by DBCC LOGINFO.
bool hasLogInfoView(const QString& serverVersion, ServerKind kind);

// Where the server keeps its default backup directory: SERVERPROPERTY from 2019 (15.x), the
// instance's registry before.
bool hasBackupPathProperty(const QString& serverVersion);

} // namespace workflow
