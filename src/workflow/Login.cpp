/*
 * Builds the OLE DB connection strings. Each login field goes through connectionStringValue before
 * it is joined to the fixed keys, and the per-database string adds an Initial Catalog key to an
 * existing string.
 */
#include "workflow/Login.h"

#include "workflow/Quoting.h"

namespace workflow {

QString connectionString(const QString& server, const QString& user, const QString& password)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Password=") + connectionStringValue(password) +
           QStringLiteral(";User ID=") + connectionStringValue(user) +
           QStringLiteral(";Initial Catalog=Master;Data Source=") + connectionStringValue(server);
}

QString connectionStringTo(const QString& connectionString, const QString& database)
{
    // A later key overrides an earlier one.
    return connectionString + QStringLiteral(";Initial Catalog=") + connectionStringValue(database);
}

} // namespace workflow
