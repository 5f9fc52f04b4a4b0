#pragma once
// SELECT: constants, @@variables and built-in functions without FROM, and the catalog views
// of the databases (master.dbo.sysdatabases, sys.databases) with WHERE and ORDER BY. Called by
// the core that runs a batch.

#include "engine/StatementContext.h"
#include "sql/Parser.h"

namespace testserver {

Flow runSelect(StatementContext& ctx, const SelectStmt& s);

} // namespace testserver
