/*
 * Runs one SQL batch: it tokenizes and parses the whole batch, then dispatches each statement by
 * its variant type to a handler. The handlers either live here (USE, SET, PRINT, transactions) or
 * in the engine's other units. Every statement writes its messages, row sets and done records into
 * one StatementContext. Before a statement runs, it is registered in the RequestTable under the
 * command name that CommandName gives it, so other sessions can see it. A handler returns
 * Flow::EndBatch to stop the statements that follow it.
 */
#include "engine/Executor.h"

#include "base/Text.h"
#include "engine/LogMaintenance.h"
#include "engine/Procedures.h"
#include "engine/Selects.h"
#include "engine/StatementContext.h"
#include "model/Messages.h"
#include "sql/Parser.h"
#include "sql/Tokenizer.h"

namespace testserver {

namespace {

// What sys.dm_exec_requests says a statement is running. Another connection sees only the
// statements that wait (CHECKPOINT, a shrink, a backup), and a session reading the view sees
// its own SELECT; the rest carry the names a real server gives them all the same.
struct CommandName {
    std::string operator()(const UseStmt&) const { return "USE"; }
    std::string operator()(const SelectStmt&) const { return "SELECT"; }
    std::string operator()(const ExecStmt&) const { return "EXECUTE"; }
    std::string operator()(const BackupLogStmt&) const { return "BACKUP LOG"; }
    std::string operator()(const DbccStmt& s) const
    {
        return s.command == "SHRINKFILE" ? "DbccFilesCompact" : "DBCC";
    }
    std::string operator()(const AlterRecoveryStmt&) const { return "ALTER DATABASE"; }
    std::string operator()(const ModifyFileStmt&) const { return "ALTER DATABASE"; }
    std::string operator()(const CheckpointStmt&) const { return "CHECKPOINT"; }
    std::string operator()(const SetStmt&) const { return "SET OPTION ON"; }
    std::string operator()(const PrintStmt&) const { return "PRINT"; }
    std::string operator()(const TransactionStmt& s) const
    {
        switch (s.kind) {
        case TransactionStmt::Kind::Begin:
            return "BEGIN TRANSACTION";
        case TransactionStmt::Kind::Commit:
            return "COMMIT TRANSACTION";
        case TransactionStmt::Kind::Rollback:
            // Rollback falls out of the switch, so the function returns a value even for an enum
            // value the switch does not list.
            break;
        }
        return "ROLLBACK TRANSACTION";
    }
};

// The whole batch is tokenized and parsed first: an error there (a compile error) rejects it
// and nothing of it runs. Then its statements run in order; a run-time error ends its
// statement, and the batch too where the statement says so.
class Runner {
public:
    Runner(Catalogue& c, RequestTable& r, SessionSettings& s, const WaitFunction& wait)
        : m_ctx(c, r, s, wait)
    {
    }

    BatchResult run(std::string_view sql)
    {
        // The batch is tokenized with the QUOTED_IDENTIFIER setting it started with, so a SET
        // QUOTED_IDENTIFIER inside the batch affects only later batches.
        TokenizeResult lexed = tokenize(sql, m_ctx.session.quotedIdentifier, m_ctx.generation);
        if (!lexed.errors.empty())
            return compileError(lexed.errors);
        ParseResult parsed = parseBatch(lexed.tokens, m_ctx.generation);
        if (!parsed.errors.empty())
            return compileError(parsed.errors);
        for (const Statement& s : parsed.statements) {
            m_ctx.line = s.line;
            if (runStatement(s) == Flow::EndBatch)
                break;
        }
        // A batch that produced nothing, such as an empty one, still gets a single done record,
        // unless it was cancelled or its connection dropped.
        if (m_ctx.result.items.empty() && !m_ctx.result.cancelled && !m_ctx.result.dropped)
            m_ctx.done({});
        return std::move(m_ctx.result);
    }

private:
    Flow runStatement(const Statement& s)
    {
        RunningRequest request;
        request.sessionId = m_ctx.session.spid;
        request.command = std::visit(CommandName{}, s.body);
        request.databaseId = m_ctx.currentDatabase().id;
        // The request stays visible in the table while the registration is in scope, which is the
        // duration of the statement's execution.
        RequestTable::Registration registration(m_ctx.requests, std::move(request));
        m_ctx.running = &registration.request();
        const Flow f = std::visit([&](const auto& body) { return execute(body); }, s.body);
        // running is cleared before the registration leaves scope, so the context never points at
        // a request that has been removed.
        m_ctx.running = nullptr;
        return f;
    }

    BatchResult compileError(const std::vector<Message>& errors)
    {
        for (Message m : errors) {
            // Compile errors are reported with no procedure name.
            m.procedure.clear();
            m_ctx.result.items.emplace_back(std::in_place_type<Message>, std::move(m));
        }
        // A rejected batch ends with exactly one done record, and none of its statements has run.
        m_ctx.done({DoneKind::Done, false, 0, true});
        return std::move(m_ctx.result);
    }

    Flow execute(const SelectStmt& s) { return runSelect(m_ctx, s); }
    Flow execute(const ExecStmt& s) { return runProcedure(m_ctx, s); }
    Flow execute(const BackupLogStmt& s) { return runBackupLog(m_ctx, s); }
    Flow execute(const DbccStmt& s) { return runDbcc(m_ctx, s); }
    Flow execute(const AlterRecoveryStmt& s) { return runAlterRecovery(m_ctx, s); }
    Flow execute(const ModifyFileStmt& s) { return runModifyFile(m_ctx, s); }
    Flow execute(const CheckpointStmt& s) { return runCheckpoint(m_ctx, s); }

    Flow execute(const UseStmt& s)
    {
        Database* db = m_ctx.catalogue.findDatabase(s.database);
        if (!db) {
            // An unknown database ends the whole batch, not just this statement.
            m_ctx.raise(911, {s.database});
            m_ctx.failedStatement(kCmdUse);
            return Flow::EndBatch;
        }
        // A session of Azure SQL Database stays in the database it logged into.
        if (m_ctx.catalogue.isAzureSqlDatabase() && !sqlEquals(db->name, m_ctx.session.database)) {
            m_ctx.raise(40508);
            m_ctx.failedStatement(kCmdUse);
            return Flow::EndBatch;
        }
        // The change records both the new database and the one the session is leaving.
        m_ctx.result.items.emplace_back(std::in_place_type<DatabaseChange>, db->name,
                                        m_ctx.session.database);
        m_ctx.raise(5701, {db->name}); // state 1; the login's own has state 2
        m_ctx.session.database = db->name;
        m_ctx.done({DoneKind::Done, false, 0, false, kCmdUse});
        return Flow::Continue;
    }

    Flow execute(const SetStmt& s)
    {
        // Any value other than "ON" turns the listed options off. Options other than the three
        // below are accepted and ignored.
        const bool on = s.value == "ON";
        for (const std::string& o : s.options) {
            if (o == "NOCOUNT")
                m_ctx.session.noCount = on;
            else if (o == "QUOTED_IDENTIFIER")
                m_ctx.session.quotedIdentifier = on;
            else if (o == "IMPLICIT_TRANSACTIONS")
                m_ctx.session.implicitTransactions = on;
        }
        m_ctx.done({DoneKind::Done, false, 0, false, kCmdSet});
        return Flow::Continue;
    }

    Flow execute(const PrintStmt& s)
    {
        m_ctx.message(0, 0, s.text);
        m_ctx.done({});
        return Flow::Continue;
    }

    Flow execute(const TransactionStmt& s)
    {
        switch (s.kind) {
        case TransactionStmt::Kind::Begin:
            // tranCount counts nesting. COMMIT drops one level, while ROLLBACK below resets every
            // level to zero.
            ++m_ctx.session.tranCount;
            break;
        case TransactionStmt::Kind::Commit:
            // COMMIT with no open transaction fails only this statement, and the batch continues.
            if (m_ctx.session.tranCount == 0) {
                m_ctx.raise(3902);
                m_ctx.failedStatement();
                return Flow::Continue;
            }
            --m_ctx.session.tranCount;
            break;
        case TransactionStmt::Kind::Rollback:
            if (m_ctx.session.tranCount == 0) {
                m_ctx.raise(3903);
                m_ctx.failedStatement();
                return Flow::Continue;
            }
            m_ctx.session.tranCount = 0;
            break;
        }
        m_ctx.done({});
        return Flow::Continue;
    }

    StatementContext m_ctx;
};

} // namespace

BatchResult executeBatch(std::string_view sql, Catalogue& catalogue, RequestTable& requests,
                         SessionSettings& session, const WaitFunction& wait)
{
    // Each batch gets a fresh Runner, so no state carries over from one batch to the next except
    // the catalogue and the session.
    return Runner(catalogue, requests, session, wait).run(sql);
}

BatchResult executeBatch(std::string_view sql, Catalogue& catalogue, SessionSettings& session,
                         const WaitFunction& wait)
{
    // A table local to this call holds only this batch's requests, so sys.dm_exec_requests sees
    // nothing from other connections.
    RequestTable requests;
    return executeBatch(sql, catalogue, requests, session, wait);
}

} // namespace testserver
