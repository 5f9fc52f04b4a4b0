/*
 * Runs SELECT statements. Without FROM, scalar and function turn each item into one column of a
 * single row. With FROM, resolveTable maps the name to a SystemTable, bindFunction binds
 * sys.dm_db_log_info's argument and readTable builds the columns and visible rows. selectFromTable
 * then projects the select list, keeps rows where one column equals a value, sorts by one column
 * and sends the row set. resolveTable leaves the sys.database_files database in m_filesOf and
 * bindFunction the sys.dm_db_log_info one in m_logInfoOf, and readTable reads them afterwards, so
 * those calls come first.
 */
#include "engine/Selects.h"

#include "base/Text.h"
#include "engine/LogMaintenance.h"
#include "model/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace testserver {

namespace {

// The table a SELECT reads, once its name is resolved against the generation's catalog.
enum class SystemTable {
    None,
    SysDatabases,
    SysDatabasesView,
    DatabaseMirroring,
    DatabaseRecoveryStatus,
    DatabaseFiles,
    ExecRequests,
    DbLogInfo // a table-valued function: FROM sys.dm_db_log_info(database_id)
};

// An LSN as the dynamic management views write it: the VLF's sequence number, the log block and
// the slot, in hex.
std::string lsnText(std::int64_t seqNo, std::int64_t block, int slot)
{
    // Each part is zero-padded lower-case hex: lsnText(5, 16, 1) gives "00000005:00000010:0001".
    char text[32];
    std::snprintf(text, sizeof text, "%08llx:%08llx:%04x", static_cast<unsigned long long>(seqNo),
                  static_cast<unsigned long long>(block), static_cast<unsigned>(slot));
    return text;
}

// A uniqueidentifier that stays the same for the same seed, for the ids a catalogue does not
// give (an availability group's replica, a mirroring session).
std::string stableGuid(std::string_view seed)
{
    // The seed is hashed twice, into two 64-bit words with different starting values, by xoring
    // each byte in and multiplying. The 16 output bytes are taken low byte first from h[0] and
    // then h[1]. They are written as upper-case hex with dashes before bytes 4, 6, 8 and 10,
    // giving groups of 8, 4, 4, 4 and 12 digits. The same seed always gives the same text.
    std::uint64_t h[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    for (int k = 0; k < 2; ++k)
        for (char c : seed) {
            h[k] ^= static_cast<unsigned char>(c);
            h[k] *= 0x100000001b3ULL;
        }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        const auto byte = static_cast<unsigned>((h[i / 8] >> (8 * (i % 8))) & 0xFF);
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

class Selects {
public:
    explicit Selects(StatementContext& ctx) : m_ctx(ctx) {}

    // Without FROM, exactly one row is produced. If any item fails, scalar has already raised its
    // error, and the statement ends with no row set.
    Flow execute(const SelectStmt& s)
    {
        if (s.from)
            return selectFromTable(s);
        RowSet rs;
        std::vector<Value> row;
        for (const SelectItem& item : s.items) {
            Column col;
            Value v;
            if (!scalar(item, col, v))
                return Flow::Continue;
            if (item.hasAlias)
                col.name = item.alias;
            rs.columns.push_back(col);
            row.push_back(v);
        }
        rs.rows.push_back(std::move(row));
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::Done, true, 1, false, kCmdSelect});
        return Flow::Continue;
    }

private:
    // Returns false only after raising the error and marking the statement failed, so callers just
    // stop.
    bool scalar(const SelectItem& item, Column& col, Value& v)
    {
        switch (item.kind) {
        case SelectItem::Kind::Integer:
            col = intColumn("");
            try {
                // A literal too large for long long makes stoll throw, and the value becomes 0.
                v = std::int64_t{std::stoll(item.literal.text)};
            } catch (...) {
                v = std::int64_t{0};
            }
            return true;
        case SelectItem::Kind::String:
            // The length is counted in UTF-16 units for N'…' and in bytes otherwise, with a
            // minimum of 1, so '' gives varchar(1).
            col = item.literal.national
                      ? nvarchar("",
                                 std::max<int>(1, static_cast<int>(utf16Length(item.literal.text))))
                      : Column{"", ColumnType::VarChar,
                               std::max<int>(1, static_cast<int>(item.literal.text.size())), false};
            v = item.literal.text;
            return true;
        case SelectItem::Kind::GlobalVariable:
            // Names are compared exactly, case included.
            if (item.name == "@@VERSION") {
                col = nvarchar("", 300);
                v = m_ctx.catalogue.versionText;
            } else if (item.name == "@@SERVERNAME") {
                col = nvarchar("", 128, true);
                v = m_ctx.catalogue.serverName;
            } else if (item.name == "@@SPID") {
                col = intColumn("", ColumnType::SmallInt);
                v = std::int64_t{m_ctx.session.spid};
            } else if (item.name == "@@TRANCOUNT") {
                col = intColumn("");
                v = std::int64_t{m_ctx.session.tranCount};
            } else if (item.name == "@@LANGUAGE") {
                col = nvarchar("", 128);
                v = std::string("us_english");
            } else if (item.name == "@@MAX_PRECISION") {
                col = intColumn("", ColumnType::TinyInt);
                v = std::int64_t{38};
            } else {
                m_ctx.raise(137, {item.name});
                m_ctx.failedStatement();
                return false;
            }
            return true;
        case SelectItem::Kind::Function:
            return function(item, col, v);
        // A column name or * with no FROM falls through to error 207.
        case SelectItem::Kind::Column:
        case SelectItem::Kind::Star:
            break;
        }
        m_ctx.raise(207, {item.kind == SelectItem::Kind::Star ? std::string_view("*")
                                                              : std::string_view(item.name)});
        m_ctx.failedStatement();
        return false;
    }

    bool function(const SelectItem& item, Column& col, Value& v)
    {
        // An unknown property, or one the generation lacks, leaves v as the caller passed it, and
        // every caller here passes a default-constructed Value. PRODUCTMAJORVERSION and
        // PRODUCTMINORVERSION need hasProductMajorVersion.
        if (item.name == "SERVERPROPERTY" && item.args.size() == 1) {
            col = {"", ColumnType::Variant, 0, true};
            const std::string p = toUpperAscii(item.args[0].text);
            const Generation& g = m_ctx.generation;
            if (p == "PRODUCTVERSION")
                v = m_ctx.catalogue.version;
            else if (p == "PRODUCTMAJORVERSION" && g.hasProductMajorVersion())
                v = std::to_string(g.major);
            else if (p == "PRODUCTMINORVERSION" && g.hasProductMajorVersion())
                v = std::to_string(g.minor);
            else if (p == "ENGINEEDITION")
                v = std::int64_t{m_ctx.catalogue.engineEdition};
            else if (p == "SERVERNAME" || p == "MACHINENAME")
                v = m_ctx.catalogue.serverName;
            else if (p == "PRODUCTLEVEL")
                v = std::string("RTM");
            else if (p == "EDITION")
                v = m_ctx.catalogue.edition;
            else if (p == "INSTANCEDEFAULTBACKUPPATH" && g.hasInstanceDefaultBackupPath() &&
                     !m_ctx.catalogue.backupDirectory.empty())
                v = m_ctx.catalogue.backupDirectory;
            return true;
        }
        if (item.name == "DB_NAME" && item.args.size() <= 1) {
            col = nvarchar("", 128, true);
            if (item.args.empty()) {
                v = m_ctx.session.database;
            } else {
                // The argument's text is compared with each id in decimal, so DB_NAME(5) names
                // database 5. An id that matches no database leaves v unset.
                for (const Database& d : m_ctx.catalogue.databases)
                    if (std::to_string(d.id) == item.args[0].text)
                        v = d.name;
            }
            return true;
        }
        if (item.name == "DB_ID" && item.args.size() <= 1) {
            col = {"", ColumnType::Int, 0, true};
            // DB_ID looks its argument up as a database name; an unknown name leaves v unset.
            const Database* d = item.args.empty() ? &m_ctx.currentDatabase()
                                                  : m_ctx.catalogue.findDatabase(item.args[0].text);
            if (d)
                v = std::int64_t{d->id};
            return true;
        }
        if ((item.name == "SUSER_SNAME" || item.name == "SUSER_NAME") && item.args.empty()) {
            col = nvarchar("", 128, true);
            v = m_ctx.session.user;
            return true;
        }
        // A known function called with the wrong number of arguments gets 174 with the count it
        // takes: "1" for SERVERPROPERTY, "0 to 1" for the others. Unknown names get 195.
        if (item.name == "SERVERPROPERTY" || item.name == "DB_NAME" || item.name == "DB_ID" ||
            item.name == "SUSER_SNAME" || item.name == "SUSER_NAME") {
            m_ctx.raise(174,
                        {toUpperAscii(item.name), item.name == "SERVERPROPERTY" ? "1" : "0 to 1"});
            m_ctx.failedStatement();
            return false;
        }
        m_ctx.raise(195, {item.name});
        m_ctx.failedStatement();
        return false;
    }

    // Only names of up to three parts resolve. A database part must name an existing database;
    // without one, the session's database is used. Except for sysdatabases, every table needs
    // schema sys and a generation feature. Example: on a generation without catalog views, FROM
    // sysdatabases resolves only while the session is in master, so from a user database it gives
    // None and then error 208.
    SystemTable resolveTable(const ObjectName& n) const
    {
        if (n.parts.size() > 3)
            return SystemTable::None; // linked servers are not modelled
        const std::string object = n.object();
        const std::string schema = n.partFromEnd(1);
        const std::string dbPart = n.partFromEnd(2);
        std::string db = dbPart.empty() ? m_ctx.session.database : dbPart;
        if (!dbPart.empty() && !m_ctx.catalogue.findDatabase(dbPart))
            return SystemTable::None;
        if (sqlEquals(object, "sysdatabases")) {
            if (m_ctx.catalogue.isAzureSqlDatabase())
                return SystemTable::None; // the compatibility views are gone there
            if (!m_ctx.generation.hasSysCatalogViews())
                return sqlEquals(db, "master") && (schema.empty() || sqlEquals(schema, "dbo"))
                           ? SystemTable::SysDatabases
                           : SystemTable::None;
            return schema.empty() || sqlEquals(schema, "dbo") || sqlEquals(schema, "sys")
                       ? SystemTable::SysDatabases
                       : SystemTable::None;
        }
        if (sqlEquals(object, "databases") && m_ctx.generation.hasSysCatalogViews() &&
            sqlEquals(schema, "sys"))
            return SystemTable::SysDatabasesView;
        if (sqlEquals(object, "database_mirroring") && m_ctx.generation.hasDatabaseMirroring() &&
            sqlEquals(schema, "sys"))
            return SystemTable::DatabaseMirroring;
        if (sqlEquals(object, "database_files") && m_ctx.generation.hasSysCatalogViews() &&
            sqlEquals(schema, "sys")) {
            // resolveTable is const, and m_filesOf is mutable so that it can record the database
            // whose files databaseFiles will list.
            m_filesOf = db;
            return SystemTable::DatabaseFiles;
        }
        if (sqlEquals(object, "dm_exec_requests") && m_ctx.generation.hasDynamicManagementViews() &&
            sqlEquals(schema, "sys"))
            return SystemTable::ExecRequests;
        if (sqlEquals(object, "dm_db_log_info") && m_ctx.generation.hasDbLogInfo() &&
            sqlEquals(schema, "sys"))
            return SystemTable::DbLogInfo;
        if (sqlEquals(object, "database_recovery_status") &&
            m_ctx.generation.hasSysCatalogViews() && sqlEquals(schema, "sys"))
            return SystemTable::DatabaseRecoveryStatus;
        return SystemTable::None;
    }

    // A table as the statement reads it: every column it has, every row it may see.
    struct Table {
        std::vector<Column> columns;
        std::vector<std::vector<Value>> rows;
    };

    // A column of a table with a row per database, and how a database's row reads it.
    struct TableColumn {
        Column column;
        std::function<Value(const Database&)> value;
    };

    // Three tables have their own shape and are built by their own functions. The others are lists
    // of databases, with one TableColumn per column whose lambda computes a database's value. The
    // push order below is the column order that SELECT * returns.
    Table readTable(SystemTable t) const
    {
        if (t == SystemTable::ExecRequests)
            return execRequests();
        if (t == SystemTable::DatabaseFiles)
            return databaseFiles();
        if (t == SystemTable::DbLogInfo)
            return dbLogInfo();
        std::vector<TableColumn> cols;
        // Gives NULL when the condition fails, so an unmirrored database shows NULL in every
        // mirroring column except database_id.
        auto nullUnless = [](bool given, std::string text) {
            return given ? Value{std::move(text)} : Value{};
        };
        if (t == SystemTable::DatabaseRecoveryStatus) {
            cols = recoveryStatusColumns();
        } else if (t == SystemTable::DatabaseMirroring) {
            cols.push_back({intColumn("database_id"),
                            [](const Database& d) { return Value{std::int64_t{d.id}}; }});
            cols.push_back(
                {{"mirroring_guid", ColumnType::UniqueIdentifier, 0, true}, [=](const Database& d) {
                     return nullUnless(d.mirrored, stableGuid("mirroring " + d.name));
                 }});
            cols.push_back({nvarchar("mirroring_state_desc", 60, true), [=](const Database& d) {
                                return nullUnless(d.mirrored, "SYNCHRONIZED");
                            }});
            cols.push_back({nvarchar("mirroring_role_desc", 60, true), [=](const Database& d) {
                                return nullUnless(d.mirrored, "PRINCIPAL");
                            }});
        } else {
            // Only the sysdatabases and sys.databases forms start with name; the mirroring and
            // recovery status tables have none.
            cols.push_back(
                {nvarchar("name", 128), [](const Database& d) { return Value{d.name}; }});
        }
        if (t == SystemTable::SysDatabases) {
            cols.push_back({intColumn("dbid", ColumnType::SmallInt),
                            [](const Database& d) { return Value{std::int64_t{d.id}}; }});
            // Bit 8 is "trunc. log on chkpt.", the 2000 way of saying SIMPLE.
            cols.push_back({intColumn("status"), [](const Database& d) {
                                // Example: SIMPLE gives 8 | 0x10000 = 65544, and every other model
                                // gives 65536.
                                return Value{std::int64_t{d.recovery == "SIMPLE" ? 8 : 0} |
                                             0x10000};
                            }});
            cols.push_back({nvarchar("filename", 260, true), [](const Database& d) {
                                // filename is the first non-log file in db.files order, or NULL
                                // when a database has only log files.
                                for (const DbFile& f : d.files)
                                    if (!f.isLog)
                                        return Value{f.fileName};
                                return Value{};
                            }});
        } else if (t == SystemTable::SysDatabasesView) {
            cols.push_back({intColumn("database_id"),
                            [](const Database& d) { return Value{std::int64_t{d.id}}; }});
            cols.push_back({nvarchar("recovery_model_desc", 60, true),
                            [](const Database& d) { return Value{d.recovery}; }});
            cols.push_back({nvarchar("log_reuse_wait_desc", 60, true),
                            [](const Database& d) { return Value{d.logReuseWait}; }});
            cols.push_back({nvarchar("state_desc", 60, true),
                            [](const Database&) { return Value{std::string("ONLINE")}; }});
            // replica_id appears only on generations with availability groups and is NULL for a
            // database outside one. It is derived from the group's name, so every database in a
            // group shows the same id.
            if (m_ctx.generation.hasAvailabilityGroups())
                cols.push_back(
                    {{"replica_id", ColumnType::UniqueIdentifier, 0, true}, [=](const Database& d) {
                         return nullUnless(!d.availabilityGroup.empty(),
                                           stableGuid("replica " + d.availabilityGroup));
                     }});
        }
        Table table;
        for (const TableColumn& c : cols)
            table.columns.push_back(c.column);
        // This filter applies to every database-based table here, not only sys.databases, so on
        // Azure SQL Database the recovery status and mirroring tables are cut the same way.
        for (const Database& d : m_ctx.catalogue.databases) {
            if (!visibleInDatabaseList(d))
                continue;
            std::vector<Value> row;
            row.reserve(cols.size());
            for (const TableColumn& c : cols)
                row.push_back(c.value(d));
            table.rows.push_back(std::move(row));
        }
        return table;
    }

    // Azure SQL Database lists in sys.databases, from a user database, that one and master
    // alone; from master every database.
    bool visibleInDatabaseList(const Database& d) const
    {
        const std::string& current = m_ctx.session.database;
        return !m_ctx.catalogue.isAzureSqlDatabase() || sqlEquals(current, "master") ||
               sqlEquals(d.name, current) || sqlEquals(d.name, "master");
    }

    // sys.database_files of the database named (the current one unless the name says
    // another): size in 8-KB pages, type 0 for data and 1 for the log; max_size in pages, -1
    // for no limit; growth in pages, or the percent when is_percent_growth.
    Table databaseFiles() const
    {
        Table table;
        table.columns = {intColumn("file_id"),
                         intColumn("type", ColumnType::TinyInt),
                         nvarchar("type_desc", 60, true),
                         nvarchar("name", 128),
                         nvarchar("physical_name", 260),
                         intColumn("size"),
                         intColumn("max_size"),
                         intColumn("growth"),
                         intColumn("is_percent_growth", ColumnType::Bit)};
        // If the recorded name matches no database, the table has its columns and no rows.
        const Database* db = m_ctx.catalogue.findDatabase(m_filesOf);
        if (!db)
            return table;
        // Kilobytes round up to whole pages: 1025 KB gives 129 pages, and 1024 KB gives 128.
        auto pages = [](std::int64_t kb) { return (kb + 7) / 8; };
        for (const DbFile& f : db->files) {
            // An empty maxSizeKb shows as -1. A percent growth passes through as the percent,
            // while a fixed growth is converted to pages.
            const std::optional<std::int64_t> maxKb = f.maxSizeKb();
            const DbFile::Growth growth = f.growthSetting();
            table.rows.push_back({std::int64_t{f.fileId}, std::int64_t{f.isLog ? 1 : 0},
                                  std::string(f.isLog ? "LOG" : "ROWS"), f.name, f.fileName,
                                  pages(f.sizeKb), maxKb ? pages(*maxKb) : std::int64_t{-1},
                                  growth.percent ? growth.value : pages(growth.value),
                                  std::int64_t{growth.percent ? 1 : 0}});
        }
        return table;
    }

    // sys.dm_db_log_info: a row per VLF of the database's log files, in file order.
    Table dbLogInfo() const
    {
        Table table;
        table.columns = {intColumn("database_id"),
                         intColumn("file_id", ColumnType::SmallInt),
                         intColumn("vlf_begin_offset", ColumnType::BigInt),
                         {"vlf_size_mb", ColumnType::Float, 0, false},
                         intColumn("vlf_sequence_number", ColumnType::BigInt),
                         intColumn("vlf_active", ColumnType::Bit),
                         intColumn("vlf_status"),
                         intColumn("vlf_parity", ColumnType::TinyInt),
                         nvarchar("vlf_first_lsn", 48),
                         nvarchar("vlf_create_lsn", 48)};
        const bool thumbprint = m_ctx.generation.hasVlfEncryptorThumbprint();
        // The extra column appears only where the generation has it; each row then gets a matching
        // trailing cell.
        if (thumbprint)
            table.columns.push_back({"vlf_encryptor_thumbprint", ColumnType::VarBinary, 20, true});
        // With no database bound by bindFunction, the result has its columns and no rows.
        if (!m_logInfoOf)
            return table;
        const std::string unused = lsnText(0, 0, 0);
        for (const DbFile* f : logFilesInOrder(*m_logInfoOf)) {
            // Offsets restart after kLogHeaderKb in each file, grow by each VLF's size, and are
            // reported in bytes.
            std::int64_t offsetKb = kLogHeaderKb;
            for (const Vlf& v : f->vlfs) {
                std::vector<Value> row;
                row.reserve(table.columns.size());
                row.emplace_back(std::int64_t{m_logInfoOf->id});
                row.emplace_back(std::int64_t{f->fileId});
                row.emplace_back(offsetKb * 1024);
                // The size is in MB rounded to two decimals: 1984 KB is 1.9375 MB and shows as
                // 1.94.
                row.emplace_back(std::round(static_cast<double>(v.sizeKb) / 1024.0 * 100.0) /
                                 100.0);
                row.emplace_back(v.seqNo);
                row.emplace_back(std::int64_t{v.active ? 1 : 0});
                // 1: made but never used
                row.emplace_back(std::int64_t{v.active ? 2 : v.seqNo == 0 ? 1 : 0});
                row.emplace_back(std::int64_t{v.parity});
                // A used VLF's first LSN is block 16, slot 1 of its sequence number, so seqNo 7
                // gives "00000007:00000010:0001"; an unused one shows lsnText(0, 0, 0).
                row.emplace_back(v.seqNo == 0 ? unused : lsnText(v.seqNo, 16, 1));
                row.emplace_back(unused); // every VLF came with its file
                if (thumbprint)
                    row.emplace_back(); // no VLF is encrypted
                table.rows.push_back(std::move(row));
                offsetKb += v.sizeKb;
            }
        }
        return table;
    }

    // A table-valued function's argument, sys.dm_db_log_info's database: NULL, DEFAULT or a
    // NULL value stand for the current database. False when the statement ended here.
    bool bindFunction(const SelectStmt& s, SystemTable table, Flow& flow)
    {
        // A missing argument list on dm_db_log_info gives 216, and arguments on any other table
        // give 215. Zero arguments give 313 and more than one give 8144. All of these end the
        // batch.
        const std::string display = s.from->display();
        if (table != SystemTable::DbLogInfo || !s.fromArgs) {
            m_ctx.raise(table == SystemTable::DbLogInfo ? 216 : 215, {display});
            m_ctx.failedStatement(kCmdSelect);
            flow = Flow::EndBatch;
            return false;
        }
        if (s.fromArgs->size() != 1) {
            if (s.fromArgs->empty())
                m_ctx.raise(313, {display});
            else
                m_ctx.raise(8144, {s.from->object()});
            m_ctx.failedStatement(kCmdSelect);
            flow = Flow::EndBatch;
            return false;
        }
        const SelectItem& arg = s.fromArgs->front();
        Value id;
        // An argument written as a column name is not evaluated, so id stays unset and the current
        // database is used, as with any scalar that yields an unset value.
        if (arg.kind != SelectItem::Kind::Column) {
            Column ignored;
            if (!scalar(arg, ignored, id)) {
                flow = Flow::Continue;
                return false;
            }
        }
        m_logInfoOf = &m_ctx.currentDatabase();
        // The id is matched as text through matches, so 5 and '5' both select database 5. An id
        // that matches none leaves m_logInfoOf null, and the result is empty without an error.
        if (!std::holds_alternative<std::monostate>(id)) {
            m_logInfoOf = nullptr;
            for (const Database& d : m_ctx.catalogue.databases)
                if (matches(Value{std::int64_t{d.id}}, id))
                    m_logInfoOf = &d;
        }
        // VIEW DATABASE STATE, which the database's owners and the sysadmins have.
        if (m_logInfoOf && !m_ctx.hasOwnerRights(*m_logInfoOf)) {
            // A permission failure raises 262 and then 297 and ends only the statement, unlike the
            // shape errors above, which end the batch.
            m_ctx.raise(262, {m_ctx.generation.databaseStatePermission(), m_logInfoOf->name});
            m_ctx.raise(297);
            m_ctx.failedStatement(kCmdSelect);
            flow = Flow::Continue;
            return false;
        }
        return true;
    }

    // sys.dm_exec_requests: a login sees its own session's requests, one with VIEW SERVER
    // STATE (here: a sysadmin) every session's. percent_complete is worked out as it is read.
    Table execRequests() const
    {
        Table table;
        table.columns = {intColumn("session_id", ColumnType::SmallInt),
                         nvarchar("command", 32),
                         intColumn("database_id", ColumnType::SmallInt),
                         {"percent_complete", ColumnType::Real, 0, false},
                         nvarchar("status", 30)};
        const LoginEntry* login = m_ctx.catalogue.findLogin(m_ctx.session.user);
        const bool seesAll = login && login->sysadmin;
        // One clock reading serves every row, so all percentages in one result refer to the same
        // moment.
        const Clock::time_point now = Clock::now();
        // Without sysadmin, only requests whose session id equals this session's spid are shown;
        // snapshot keeps them in start order.
        for (const RunningRequest& r : m_ctx.requests.snapshot()) {
            if (!seesAll && r.sessionId != m_ctx.session.spid)
                continue;
            table.rows.push_back({std::int64_t{r.sessionId}, r.command, std::int64_t{r.databaseId},
                                  r.percentComplete(now), std::string(r.status())});
        }
        return table;
    }

    // sys.database_recovery_status: last_log_backup_lsn is NULL while no log backup can run
    // (SIMPLE, or no current full backup); each log backup moves it on.
    static std::vector<TableColumn> recoveryStatusColumns()
    {
        std::vector<TableColumn> cols;
        cols.push_back({intColumn("database_id"),
                        [](const Database& d) { return Value{std::int64_t{d.id}}; }});
        // The GUID is derived from the database name, so it stays the same across queries for the
        // same name.
        cols.push_back({{"database_guid", ColumnType::UniqueIdentifier, 0, true},
                        [](const Database& d) { return Value{stableGuid("database " + d.name)}; }});
        cols.push_back(
            {{"last_log_backup_lsn", ColumnType::Numeric, 25, true}, [](const Database& d) {
                 if (d.recovery == "SIMPLE" || !d.databaseBackup)
                     return Value{};
                 // As an LSN reads: virtual log file, block (10 digits), slot (5).
                 std::string block = std::to_string(100 + 8 * d.logBackups);
                 block.insert(0, 10 - std::min<std::size_t>(10, block.size()), '0');
                 return Value{std::to_string(30 + d.id) + block + "00001"};
             }});
        return cols;
    }

    bool listQueryFails()
    {
        // A remaining count of 0 never fails. A positive count fails that many list queries,
        // counting down. A negative count fails every time and never changes. Example: 2 fails the
        // next two queries, then none.
        ListQueryFault& f = m_ctx.catalogue.faults.failListQuery;
        if (f.remaining == 0)
            return false;
        if (f.remaining > 0)
            --f.remaining;
        return true;
    }

    void listQueryError(const ObjectName& table)
    {
        const ListQueryFault& f = m_ctx.catalogue.faults.failListQuery;
        // A configured message is used as it stands; otherwise message 229 for SELECT is used, in
        // the generation's wording, naming databases or sysdatabases by the queried object. The
        // number, severity and state always come from the fault setting.
        std::string text = f.message;
        if (text.empty())
            text = serverMessage(m_ctx.generation, 229,
                                 {"SELECT", toUpperAscii(table.object()) == "DATABASES"
                                                ? "databases"
                                                : "sysdatabases"})
                       .text;
        m_ctx.message(f.number, f.severity, text, f.state);
        m_ctx.failedStatement(kCmdSelect);
    }

    // `column = value` with the server's implicit conversion between numbers and their text;
    // NULL on either side matches nothing.
    static bool matches(const Value& column, const Value& value)
    {
        // Only strings and integers take part; any other value gives no text and therefore no
        // match. Example: an int column holding 5 matches the value '5'.
        auto text = [](const Value& v) -> std::optional<std::string> {
            if (const auto* s = std::get_if<std::string>(&v))
                return *s;
            if (const auto* n = std::get_if<std::int64_t>(&v))
                return std::to_string(*n);
            return std::nullopt;
        };
        const auto a = text(column), b = text(value);
        return a && b && sqlEquals(*a, *b);
    }

    // Every referenced column is checked before anything is sent. All missing names are reported,
    // one 207 each, and the batch ends; only then is the WHERE value evaluated.
    Flow selectFromTable(const SelectStmt& s)
    {
        const SystemTable table = resolveTable(*s.from);
        if (table == SystemTable::None) {
            m_ctx.raise(208, {s.from->display()});
            m_ctx.failedStatement(kCmdSelect);
            return Flow::EndBatch;
        }
        // bindFunction must run before readTable, because dbLogInfo reads the m_logInfoOf it sets.
        if (table == SystemTable::DbLogInfo || s.fromArgs) {
            Flow flow = Flow::Continue;
            if (!bindFunction(s, table, flow))
                return flow;
        }
        Table source = readTable(table);
        auto find = [&](const std::string& name) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < source.columns.size(); ++i)
                if (sqlEquals(source.columns[i].name, name))
                    return i;
            return std::nullopt;
        };
        struct Output {
            Column column;
            std::optional<std::size_t> source; // none: a constant
            Value constant;
        };
        std::vector<Output> outputs;
        std::vector<std::string> missing;
        for (const SelectItem& item : s.items) {
            if (item.kind == SelectItem::Kind::Star) {
                // * expands to every source column in table order and can be mixed with other
                // items.
                for (std::size_t i = 0; i < source.columns.size(); ++i)
                    outputs.push_back({source.columns[i], i, {}});
            } else if (item.kind == SelectItem::Kind::Column) {
                const auto c = find(item.name);
                if (!c) {
                    missing.push_back(item.name);
                    continue;
                }
                Column col = source.columns[*c];
                if (item.hasAlias)
                    col.name = item.alias;
                outputs.push_back({col, c, {}});
            } else {
                Output o;
                // A non-column item becomes a constant repeated on every row. If it fails, the
                // statement stops without a row set.
                if (!scalar(item, o.column, o.constant))
                    return Flow::Continue;
                if (item.hasAlias)
                    o.column.name = item.alias;
                outputs.push_back(o);
            }
        }
        std::optional<std::size_t> where;
        Value whereValue;
        // WHERE supports one column = value; the column is looked up here, and its value is
        // evaluated after the missing-column check.
        if (s.whereValue && !(where = find(s.whereColumn)))
            missing.push_back(s.whereColumn);
        std::optional<std::size_t> order;
        if (!s.orderColumn.empty() && !(order = find(s.orderColumn)))
            missing.push_back(s.orderColumn);
        if (!missing.empty()) {
            for (const std::string& m : missing)
                m_ctx.raise(207, {m});
            m_ctx.failedStatement(kCmdSelect);
            return Flow::EndBatch;
        }
        if (where) {
            Column ignored;
            if (!scalar(*s.whereValue, ignored, whereValue))
                return Flow::Continue;
        }
        const bool databaseList =
            table == SystemTable::SysDatabases || table == SystemTable::SysDatabasesView;
        // The fault applies only to the two database lists queried without WHERE. listQueryFails
        // is called only in that case, so other queries never use up its count.
        const bool fails = databaseList && !s.whereValue && listQueryFails();
        if (fails && m_ctx.catalogue.faults.failListQuery.afterRows == 0) {
            listQueryError(*s.from);
            return Flow::Continue;
        }
        // With implicit transactions, a SELECT that got this far opens the transaction; the error
        // paths above return before this point.
        if (m_ctx.session.implicitTransactions && m_ctx.session.tranCount == 0)
            m_ctx.session.tranCount = 1;

        std::vector<const std::vector<Value>*> picked;
        picked.reserve(source.rows.size());
        for (const std::vector<Value>& row : source.rows) {
            if (where && !matches(row[*where], whereValue))
                continue;
            picked.push_back(&row);
        }
        if (order) {
            auto less = [&](const std::vector<Value>* a, const std::vector<Value>* b) {
                const Value& va = (*a)[*order];
                const Value& vb = (*b)[*order];
                // Two string values (variant index 1) compare by sqlFold. Any other pair uses
                // std::variant's ordering, which compares the alternative index first, so values
                // of different types group by type.
                if (va.index() == 1 && vb.index() == 1)
                    return sqlFold(std::get<std::string>(va)) < sqlFold(std::get<std::string>(vb));
                return va < vb;
            };
            // Descending order swaps the arguments instead of negating the result, so stable_sort
            // keeps table order among equal keys in both directions.
            std::stable_sort(picked.begin(), picked.end(), [&](auto* a, auto* b) {
                return s.orderDescending ? less(b, a) : less(a, b);
            });
        }
        RowSet rs;
        for (const Output& o : outputs)
            rs.columns.push_back(o.column);
        rs.rows.reserve(picked.size());
        for (const std::vector<Value>* in : picked) {
            std::vector<Value> row;
            row.reserve(outputs.size());
            for (const Output& o : outputs)
                row.push_back(o.source ? (*in)[*o.source] : o.constant);
            rs.rows.push_back(std::move(row));
        }
        if (fails) {
            // The statement fails part way: the rows before the error reach the client first.
            const auto sent =
                static_cast<std::size_t>(m_ctx.catalogue.faults.failListQuery.afterRows);
            // With afterRows 3 and five matching rows, three rows are sent and then the error,
            // with no Done count. If fewer rows match, all of them are sent before the error.
            if (rs.rows.size() > sent)
                rs.rows.resize(sent);
            m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
            listQueryError(*s.from);
            return Flow::Continue;
        }
        const auto count = static_cast<std::int64_t>(rs.rows.size());
        m_ctx.result.items.emplace_back(std::in_place_type<RowSet>, std::move(rs));
        m_ctx.done({DoneKind::Done, true, count, false, kCmdSelect});
        return Flow::Continue;
    }

    StatementContext& m_ctx;
    mutable std::string m_filesOf; // the database whose sys.database_files the statement reads
    const Database* m_logInfoOf = nullptr; // the database sys.dm_db_log_info reads; none: no rows
};

} // namespace

// A fresh Selects serves each statement, so m_filesOf and m_logInfoOf never carry over from one
// statement to the next.
Flow runSelect(StatementContext& ctx, const SelectStmt& s)
{
    return Selects(ctx).execute(s);
}

} // namespace testserver
