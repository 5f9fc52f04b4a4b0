#include "workflow/Server.h"

namespace workflow {

int majorVersion(const QString& serverVersion)
{
    return serverVersion.section(u'.', 0, 0).toInt();
}

bool readsEngineEdition(const QString& serverVersion)
{
    return majorVersion(serverVersion) == 12;
}

ServerKind serverKind(const QString& serverVersion, std::optional<int> engineEdition)
{
    const int major = majorVersion(serverVersion);
    if (major < 10) {
        return ServerKind::Before2008;
    }
    if (major == 10) {
        return ServerKind::Sql2008;
    }
    if (readsEngineEdition(serverVersion) && engineEdition) {
        switch (*engineEdition) {
        case 5:
            return ServerKind::AzureSqlDatabase;
        case 8:
            return ServerKind::ManagedInstance;
        default:
            break; // SQL Server 2014
        }
    }
    return ServerKind::Sql2012On;
}

bool isService(ServerKind kind)
{
    return kind == ServerKind::AzureSqlDatabase || kind == ServerKind::ManagedInstance;
}

bool hasAvailabilityGroups(ServerKind kind)
{
    return kind != ServerKind::Before2008 && kind != ServerKind::Sql2008;
}

bool followsProgress(ServerKind kind)
{
    return kind != ServerKind::Before2008;
}

bool hasLogReuseWait(const QString& serverVersion)
{
    return majorVersion(serverVersion) >= 9;
}

bool hasLogInfoView(const QString& serverVersion, ServerKind kind)
{
    return isService(kind) || majorVersion(serverVersion) >= 14;
}

bool hasBackupPathProperty(const QString& serverVersion)
{
    return majorVersion(serverVersion) >= 15;
}

} // namespace workflow
