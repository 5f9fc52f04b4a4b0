#pragma once
// The system procedures the server has (sp_helpfile, and sp_dboption until 2008 R2), looked
// up by name in one table; any other name is error 2812. Called by the core for EXEC.

#include "engine/StatementContext.h"
#include "sql/Parser.h"

namespace testserver {

Flow runProcedure(StatementContext& ctx, const ExecStmt& s);

} // namespace testserver
