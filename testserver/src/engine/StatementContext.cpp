/*
 * Carries out the ways a statement adds to its batch's result: numbered messages from the server's
 * table or with given text, DONE tokens that follow SET NOCOUNT, and timed waits that show the
 * running request as suspended. Every call appends to `result.items` in call order and stamps
 * messages with the current `line`, so the caller sets `line` before each statement. The database
 * and rights helpers look the session's names up in the catalogue on each call, so a change of
 * user or database takes effect at once.
 */
#include "engine/StatementContext.h"

#include "base/Text.h"
#include "model/Messages.h"

namespace testserver {

void StatementContext::raise(int number, std::initializer_list<std::string_view> args,
                             std::string procedure)
{
    Message m = serverMessage(generation, number, args);
    m.procedure = std::move(procedure);
    m.line = line;
    result.items.emplace_back(std::move(m));
}

void StatementContext::message(int number, int severity, std::string text, int state,
                               std::string procedure)
{
    result.items.emplace_back(std::in_place_type<Message>, number, state, severity, std::move(text),
                              std::move(procedure), line);
}

// `running` may be null, and then the wait still happens but no request shows as suspended. The
// waiting flag is cleared whether the time passed or the client cancelled, and only a cancel marks
// the result.
bool StatementContext::takeTime(double seconds, bool reportsProgress)
{
    if (seconds <= 0 || !wait)
        return true;
    if (running) {
        running->waiting = true;
        if (reportsProgress) {
            running->progressStart = Clock::now();
            running->progressSeconds = seconds;
        }
    }
    const bool elapsed = wait(seconds);
    if (running)
        running->waiting = false;
    if (!elapsed)
        result.cancelled = true;
    return elapsed;
}

void StatementContext::done(Done d)
{
    // NOCOUNT drops only the row count; the DONE itself is still appended, so the client still
    // sees the statement end.
    if (session.noCount)
        d.hasCount = false;
    result.items.emplace_back(std::in_place_type<Done>, d);
}

void StatementContext::failedStatement(std::uint16_t cmd)
{
    done({DoneKind::Done, false, 0, true, cmd});
}

Database& StatementContext::currentDatabase()
{
    Database* db = catalogue.findDatabase(session.database);
    // The catalogue never loses a database, and the session only ever holds one it found.
    return db ? *db : catalogue.databases.front();
}

bool StatementContext::isSysadmin() const
{
    const LoginEntry* login = catalogue.findLogin(session.user);
    return login && login->sysadmin;
}

bool StatementContext::hasOwnerRights(const Database& db) const
{
    // A session user with no matching login has no rights, even over a database that lists that
    // name among its owners.
    const LoginEntry* login = catalogue.findLogin(session.user);
    if (!login)
        return false;
    if (login->sysadmin)
        return true;
    for (const std::string& owner : db.owners)
        if (sqlEquals(owner, login->name))
            return true;
    return false;
}

} // namespace testserver
