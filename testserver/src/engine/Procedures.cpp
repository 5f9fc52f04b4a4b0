/*
 * Runs the EXEC statements the server knows. execute looks the procedure name up in the static
 * kProcedures table, where each entry pairs a name with a member function and, optionally, a
 * Generation predicate that must hold for the procedure to exist. Each handler reads its
 * arguments, reports failures through m_ctx.raise and finishes with endProcedure, which adds the
 * return status after any row set the handler produced. sp_dboption's "trunc. log on chkpt."
 * option changes the database through setRecovery and truncateLog.
 */
#include "engine/Procedures.h"

#include "base/Text.h"
#include "engine/LogMaintenance.h"
#include "model/Messages.h"

#include <algorithm>
#include <optional>

namespace testserver {

namespace {

class Procedures {
public:
    explicit Procedures(StatementContext& ctx) : m_ctx(ctx) {}

    // A matching name whose generation predicate is false falls through like an unknown one. For
    // example, sp_dboption on a generation without hasSpDboption gives 2812 instead of running.
    // Every path returns Flow::Continue, so an EXEC never ends the batch.
    Flow execute(const ExecStmt& s)
    {
        const std::string name = s.procedure.object();
        for (const Procedure& p : kProcedures)
            if (sqlEquals(name, p.name) && (!p.has || (m_ctx.generation.*p.has)()))
                return (this->*p.run)(s);
        // An unknown procedure gets a failed EXECUTE completion and no return status, unlike
        // failures inside a known procedure.
        m_ctx.raise(2812, {s.procedure.display()});
        m_ctx.failedStatement(kCmdExecute);
        return Flow::Continue;
    }

private:
    struct Procedure {
        std::string_view name;
        Flow (Procedures::*run)(const ExecStmt&);
        bool (Generation::*has)() const; // null: every generation has it
    };
    static const Procedure kProcedures[3];

    // Every handler ends here, failures included: status 1 with the error flag set, or 0 without.
    // The ReturnStatus item is added before done() records the DoneProc completion.
    void endProcedure(int status, bool error)
    {
        m_ctx.result.items.emplace_back(std::in_place_type<ReturnStatus>, ReturnStatus{status});
        m_ctx.done({DoneKind::DoneProc, false, 0, error, kCmdExecute});
    }

    static std::string argumentText(const Argument& a) { return a.value.text; }

    // The helpfile_omit fault: a procedure that returns fewer columns than the real one.
    static void omitColumns(RowSet& rs, const std::vector<std::string>& names)
    {
        // For each name, only the first matching column is removed, together with its cell in
        // every row; a name that matches no column is ignored. Example: columns name, fileid and
        // filename with {"fileid"} leave name and filename, and every row loses its second value.
        for (const std::string& name : names) {
            for (std::size_t c = 0; c < rs.columns.size(); ++c) {
                if (!sqlEquals(rs.columns[c].name, name))
                    continue;
                rs.columns.erase(rs.columns.begin() + static_cast<std::ptrdiff_t>(c));
                for (auto& row : rs.rows)
                    row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
                break;
            }
        }
    }

    // With an argument, only files whose name matches it are listed, so an unknown name gives an
    // empty row set and still status 0. stable_sort keeps db.files order for equal ids.
    Flow spHelpfile(const ExecStmt& s)
    {
        const Database& db = m_ctx.currentDatabase();
        std::optional<std::string> only;
        if (!s.args.empty())
            only = argumentText(s.args[0]);
        std::vector<const DbFile*> files;
        for (const DbFile& f : db.files)
            if (!only || sqlEquals(f.name, *only))
                files.push_back(&f);
        std::stable_sort(files.begin(), files.end(),
                         [](const DbFile* a, const DbFile* b) { return a->fileId < b->fileId; });
        // These widths start at 18 and widen to the longest value in UTF-16 units. A 20-character
        // size text makes the column nvarchar(20).
        int sizeWidth = 18, maxWidth = 18, growthWidth = 18;
        for (const DbFile* f : files) {
            sizeWidth =
                std::max<int>(sizeWidth, static_cast<int>(utf16Length(f->sizeForDisplay())));
            maxWidth = std::max<int>(maxWidth, static_cast<int>(utf16Length(f->maxSize)));
            growthWidth = std::max<int>(growthWidth, static_cast<int>(utf16Length(f->growth)));
        }
        RowSet rs;
        rs.columns = {m_ctx.generation.hasSysCatalogViews() ? nvarchar("name", 128)
                                                            : nchar("name", 128),
                      intColumn("fileid", ColumnType::SmallInt),
                      nchar("filename", 260),
                      nvarchar("filegroup", 128, true),
                      nvarchar("size", sizeWidth, true),
                      nvarchar("maxsize", maxWidth, true),
                      nvarchar("growth", growthWidth, true),
                      {"usage", ColumnType::VarChar, 9, false}};
        for (const DbFile* f : files) {
            rs.rows.push_back({f->name, std::int64_t{f->fileId}, f->fileName,
                               f->fileGroup ? Value{*f->fileGroup} : Value{}, f->sizeForDisplay(),
                               f->maxSize, f->growth, f->usage});
        }
        omitColumns(rs, m_ctx.catalogue.faults.helpfileOmit);
        const auto count = static_cast<std::int64_t>(rs.rows.size());
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::DoneInProc, true, count, false, kCmdSelect});
        endProcedure(0, false);
        return Flow::Continue;
    }

    Flow spDboption(const ExecStmt& s)
    {
        static constexpr const char* kParams[] = {"@dbname", "@optname", "@optvalue"};
        std::optional<std::string> values[3];
        std::size_t position = 0;
        // Positional arguments fill the slots in order. Named ones go to their parameter's slot
        // without moving the position, so EXEC sp_dboption @optname = 'x', 'db' puts 'db' in slot
        // 0. Naming the same slot twice keeps the last value. Only a fourth positional argument
        // reaches slot 3 in the check below.
        for (const Argument& a : s.args) {
            std::size_t slot = position;
            if (!a.parameter.empty()) {
                slot = 3;
                for (std::size_t i = 0; i < 3; ++i)
                    if (iequalsAscii(a.parameter, kParams[i]))
                        slot = i;
                if (slot == 3) {
                    m_ctx.raise(8145, {a.parameter, "sp_dboption"}, "sp_dboption");
                    endProcedure(1, true);
                    return Flow::Continue;
                }
            } else {
                ++position;
            }
            if (slot >= 3) {
                m_ctx.raise(8144, {"sp_dboption"}, "sp_dboption");
                endProcedure(1, true);
                return Flow::Continue;
            }
            values[slot] = argumentText(a);
        }
        // This check comes after binding, so argument errors win over 15002, and it comes before
        // any database lookup.
        if (m_ctx.session.tranCount > 0) {
            m_ctx.raise(15002, {"sp_dboption"}, "sp_dboption");
            endProcedure(1, true);
            return Flow::Continue;
        }
        // With any of the three absent, nothing further is checked, so even an unknown database
        // name succeeds here.
        if (!values[0] || !values[1] || !values[2]) {
            // Listing the options is not modelled; the lookup forms just succeed.
            endProcedure(0, false);
            return Flow::Continue;
        }
        Database* db = m_ctx.catalogue.findDatabase(*values[0]);
        if (!db) {
            m_ctx.raise(15010, {*values[0]}, "sp_dboption");
            endProcedure(1, true);
            return Flow::Continue;
        }
        // dboptionDenied refuses even a database's owners.
        if (db->dboptionDenied || !m_ctx.hasOwnerRights(*db)) {
            m_ctx.raise(15247, {}, "sp_dboption");
            endProcedure(1, true);
            return Flow::Continue;
        }
        static constexpr const char* kOtherOptions[] = {"ANSI null default",
                                                        "ANSI nulls",
                                                        "ANSI padding",
                                                        "ANSI warnings",
                                                        "arithabort",
                                                        "auto create statistics",
                                                        "auto update statistics",
                                                        "autoclose",
                                                        "autoshrink",
                                                        "concat null yields null",
                                                        "cursor close on commit",
                                                        "dbo use only",
                                                        "default to local cursor",
                                                        "merge publish",
                                                        "numeric roundabort",
                                                        "offline",
                                                        "published",
                                                        "quoted identifier",
                                                        "read only",
                                                        "recursive triggers",
                                                        "select into/bulkcopy",
                                                        "single user",
                                                        "subscribed",
                                                        "torn page detection"};
        // Every listed option other than the truncation one is accepted and changes nothing, but
        // still gets the 15443 message below.
        const bool truncOption = sqlEquals(*values[1], "trunc. log on chkpt.");
        bool known = truncOption;
        for (const char* o : kOtherOptions)
            known = known || sqlEquals(*values[1], o);
        if (!known) {
            m_ctx.raise(15011, {*values[1]}, "sp_dboption");
            endProcedure(1, true);
            return Flow::Continue;
        }
        // Values are matched ignoring ASCII case, so 'true', 'On' and 'off' all count.
        const std::string v = toUpperAscii(*values[2]);
        if (v != "TRUE" && v != "ON" && v != "FALSE" && v != "OFF") {
            m_ctx.raise(15241, {}, "sp_dboption");
            endProcedure(1, true);
            return Flow::Continue;
        }
        // ON moves the database to SIMPLE and truncates its log at once. OFF sets FULL without
        // touching the log.
        if (truncOption) {
            const bool on = v == "TRUE" || v == "ON";
            setRecovery(*db, on ? "SIMPLE" : "FULL");
            // The procedure checkpoints the changed database, which in SIMPLE frees the log.
            if (on)
                truncateLog(*db);
        }
        m_ctx.raise(15443, {}, "sp_dboption");
        endProcedure(0, false);
        return Flow::Continue;
    }

    // The registry of the instance, as far as a client asks it: the default backup directory.
    // Only sysadmins may run it; its rows are a Value and its Data, none for a value that is
    // not set.
    Flow xpInstanceRegread(const ExecStmt& s)
    {
        // The check goes by the login named by the session user. A user with no login entry is
        // refused like a non-sysadmin, with 229, a failed EXECUTE and no return status.
        const LoginEntry* login = m_ctx.catalogue.findLogin(m_ctx.session.user);
        if (!login || !login->sysadmin) {
            m_ctx.raise(229, {"EXECUTE", "xp_instance_regread"}, "xp_instance_regread");
            m_ctx.failedStatement(kCmdExecute);
            return Flow::Continue;
        }
        static constexpr std::string_view kAsked[] = {
            "HKEY_LOCAL_MACHINE", R"(Software\Microsoft\MSSQLServer\MSSQLServer)",
            "BackupDirectory"};
        // Exactly three positional arguments, equal ignoring ASCII case to the key, subkey and
        // value name, ask for the backup directory. Any other arguments get the two columns with
        // no row and status 0, not an error; so does an empty backupDirectory.
        bool backupDirectory = s.args.size() == 3;
        for (std::size_t i = 0; backupDirectory && i < 3; ++i)
            backupDirectory =
                s.args[i].parameter.empty() && iequalsAscii(argumentText(s.args[i]), kAsked[i]);
        RowSet rs;
        rs.columns = {nvarchar("Value", 128), nvarchar("Data", 4000, true)};
        if (backupDirectory && !m_ctx.catalogue.backupDirectory.empty())
            rs.rows.push_back({std::string("BackupDirectory"), m_ctx.catalogue.backupDirectory});
        const auto count = static_cast<std::int64_t>(rs.rows.size());
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::DoneInProc, true, count, false, kCmdSelect});
        endProcedure(0, false);
        return Flow::Continue;
    }

    StatementContext& m_ctx;
};

// sp_helpfile exists on every generation. sp_dboption needs hasSpDboption, and xp_instance_regread
// needs hasSysCatalogViews.
const Procedures::Procedure Procedures::kProcedures[3] = {
    {"sp_helpfile", &Procedures::spHelpfile, nullptr},
    {"sp_dboption", &Procedures::spDboption, &Generation::hasSpDboption},
    {"xp_instance_regread", &Procedures::xpInstanceRegread, &Generation::hasSysCatalogViews},
};

} // namespace

Flow runProcedure(StatementContext& ctx, const ExecStmt& s)
{
    return Procedures(ctx).execute(s);
}

} // namespace testserver
