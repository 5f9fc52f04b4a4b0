// The connection strings the tool connects with: the one the three login fields make, and the
// same login to one database (Azure SQL Database reaches each database by a connection of its
// own).
#pragma once

#include <QString>

namespace workflow {

// The connection string for the three login fields, each value quoted where its syntax needs it.
QString connectionString(const QString& server, const QString& user, const QString& password);

// The connection string for the same login, to the given database.
QString connectionStringTo(const QString& connectionString, const QString& database);

} // namespace workflow
