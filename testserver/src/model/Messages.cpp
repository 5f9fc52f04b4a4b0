/*
 * Holds the server's error and informational messages per generation and turns a message number
 * plus arguments into the Message a generation would send. serverMessage picks the row whose
 * number matches and whose release range holds the generation, then fills its %N placeholders
 * through fill. messageTable exposes every row. A separate small table gives the texts of
 * operating-system errors, which messages 3201 and 5149 embed as a number followed by its text in
 * parentheses.
 */
#include "model/Messages.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace testserver {

namespace {

// A row bounded by kFirst and kLast applies to every generation. A text that changed between
// releases appears as several rows with the same number and adjoining ranges, as 105, 229, 911,
// 4060, 8985 and 9008 do. 1468 instead starts with 2005, so 2000 has no row for it.
constexpr Release kFirst = Release::Sql2000;
constexpr Release kLast = Release::Sql2022;

// Ordered by number. Severity 10 is informational: the client gets it as INFO.
constexpr MessageRow kMessages[] = {
    {102, 15, 1, kFirst, kLast, "Incorrect syntax near '%1'."},
    {105, 15, 1, Release::Sql2000, Release::Sql2000,
     "Unclosed quotation mark before the character string '%1'."},
    {105, 15, 1, Release::Sql2005, kLast,
     "Unclosed quotation mark after the character string '%1'."},
    {113, 15, 1, kFirst, kLast, "Missing end comment mark '*/'."},
    {137, 15, 2, kFirst, kLast, "Must declare the scalar variable \"%1\"."},
    {155, 15, 1, kFirst, kLast, "'%1' is not a recognized %2 option."},
    {156, 15, 1, kFirst, kLast, "Incorrect syntax near the keyword '%1'."},
    {174, 15, 1, kFirst, kLast, "The %1 function requires %2 argument(s)."},
    {195, 15, 1, kFirst, kLast, "'%1' is not a recognized built-in function name."},
    {207, 16, 1, kFirst, kLast, "Invalid column name '%1'."},
    {208, 16, 1, kFirst, kLast, "Invalid object name '%1'."},
    {215, 16, 1, kFirst, kLast,
     "Parameters supplied for object '%1' which is not a function. If the parameters are "
     "intended as a table hint, a WITH keyword is required."},
    {216, 16, 1, kFirst, kLast, "Parameters were not supplied for the function '%1'."},
    {226, 16, 1, kFirst, kLast,
     "ALTER DATABASE statement not allowed within multi-statement transaction."},
    // %1 the permission (SELECT, EXECUTE), %2 the object.
    {229, 14, 5, Release::Sql2000, Release::Sql2000,
     "%1 permission denied on object '%2', database 'master', owner 'dbo'."},
    {229, 14, 5, Release::Sql2005, kLast,
     "The %1 permission was denied on the object '%2', database 'mssqlsystemresource', "
     "schema 'sys'."},
    {262, 14, 1, kFirst, kLast, "%1 permission denied in database '%2'."},
    {297, 16, 1, kFirst, kLast, "The user does not have permission to perform this action."},
    {313, 16, 1, kFirst, kLast,
     "An insufficient number of arguments were supplied for the procedure or function %1."},
    {911, 16, 1, Release::Sql2000, Release::Sql2005,
     "Could not locate entry in sysdatabases for database '%1'. No entry found with that name. "
     "Make sure that the name is entered correctly."},
    {911, 16, 1, Release::Sql2008, kLast,
     "Database '%1' does not exist. Make sure that the name is entered correctly."},
    {1468, 16, 1, Release::Sql2005, Release::Sql2008R2,
     "The operation cannot be performed on database \"%1\" because it is involved in a database "
     "mirroring session."},
    {1468, 16, 1, Release::Sql2012, kLast,
     "The operation cannot be performed on database \"%1\" because it is involved in a database "
     "mirroring session or an availability group. Some operations are not allowed on a database "
     "that is participating in a database mirroring session or in an availability group."},
    {2520, 16, 1, Release::Sql2005, kLast,
     "Could not find database '%1'. The database either does not exist, or was dropped before a "
     "statement tried to use it. Verify if the database exists by querying the sys.databases "
     "catalog view."},
    {2526, 16, 1, kFirst, kLast,
     "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
     "options."},
    {2528, 10, 1, kFirst, kLast,
     "DBCC execution completed. If DBCC printed error messages, contact your system "
     "administrator."},
    {2560, 16, 1, kFirst, kLast, "Parameter %1 is incorrect for this DBCC statement."},
    {2571, 14, 1, kFirst, kLast, "User '%1' does not have permission to run DBCC %2."},
    {2812, 16, 62, kFirst, kLast, "Could not find stored procedure '%1'."},
    {3013, 16, 1, kFirst, kLast, "%1 is terminating abnormally."},
    // %2 is the operating system's error: its number, then its text in parentheses, no blank
    // between them: "3(The system cannot find the path specified.)".
    {3201, 16, 1, kFirst, kLast, "Cannot open backup device '%1'. Operating system error %2."},
    {3014, 10, 1, kFirst, kLast,
     "%1 successfully processed %2 pages in 0.010 seconds (0.800 MB/sec)."},
    {3021, 16, 2, kFirst, kLast,
     "Cannot perform a backup or restore operation within a transaction."},
    {3902, 16, 1, kFirst, kLast,
     "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {3903, 16, 1, kFirst, kLast,
     "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {4035, 10, 1, kFirst, kLast, "Processed %1 pages for database '%2', file '%3' on file %4."},
    {4060, 11, 1, Release::Sql2000, Release::Sql2000,
     "Cannot open database requested in login '%1'. Login fails."},
    {4060, 11, 1, Release::Sql2005, kLast,
     "Cannot open database \"%1\" requested by the login. The login failed."},
    {4208, 16, 1, kFirst, kLast,
     "The statement %1 is not allowed while the recovery model is SIMPLE. Use BACKUP DATABASE "
     "or change the recovery model using ALTER DATABASE."},
    {4214, 16, 1, kFirst, kLast,
     "BACKUP LOG cannot be performed because there is no current database backup."},
    {5011, 14, 1, Release::Sql2005, kLast,
     "User does not have permission to alter database '%1', the database does not exist, or "
     "the database is not in a state that allows access checks."},
    // MODIFY FILE's own refusals. 5041's state is that of a transcript from a 2012 server.
    {5038, 16, 1, kFirst, kLast,
     "MODIFY FILE failed for file \"%1\". At least one property per file must be specified."},
    {5039, 16, 1, kFirst, kLast,
     "MODIFY FILE failed. Specified size is less than or equal to current size."},
    {5040, 16, 1, kFirst, kLast, "MODIFY FILE failed. Size is greater than MAXSIZE."},
    {5041, 16, 2, kFirst, kLast, "MODIFY FILE failed. File '%1' does not exist."},
    {5058, 16, 1, kFirst, kLast, "Option '%1' cannot be set in database '%2'."},
    {5069, 16, 1, kFirst, kLast, "ALTER DATABASE statement failed."},
    // %1 as in 3201: "112(There is not enough space on the disk.)". State 3 is what a real
    // server's error log showed for a log that could not grow.
    {5149, 16, 3, kFirst, kLast,
     "MODIFY FILE encountered operating system error %1 while attempting to expand the physical "
     "file '%2'."},
    {5150, 16, 1, kFirst, kLast, "The size of a single log file must not be greater than 2 TB."},
    {5701, 10, 1, kFirst, kLast, "Changed database context to '%1'."},
    {5703, 10, 1, kFirst, kLast, "Changed language setting to %1."},
    {7983, 14, 1, Release::Sql2005, kLast,
     "User '%1' does not have permission to run DBCC %2 for database '%3'."},
    {8115, 16, 1, kFirst, kLast,
     "Arithmetic overflow error converting expression to data type %1."},
    {8144, 16, 2, kFirst, kLast, "Procedure or function %1 has too many arguments specified."},
    {8145, 16, 2, kFirst, kLast, "%1 is not a parameter for procedure %2."},
    {8985, 16, 1, Release::Sql2000, Release::Sql2000, "Could not locate file '%1' in sysfiles."},
    {8985, 16, 1, Release::Sql2005, kLast,
     "Could not locate file '%1' for database '%2' in sys.database_files. The file either does "
     "not exist, or was dropped."},
    {9008, 10, 1, Release::Sql2000, Release::Sql2005,
     "Cannot shrink log file %1 (%2) because all logical log files are in use."},
    {9008, 10, 1, Release::Sql2008, kLast,
     "Cannot shrink log file %1 (%2) because the logical log file located at the end of the file "
     "is in use."},
    {5008, 16, 1, kFirst, kLast,
     "This ALTER DATABASE statement is not supported. Correct the syntax and execute the "
     "statement again."},
    {15002, 16, 1, kFirst, kLast, "The procedure '%1' cannot be executed within a transaction."},
    {15010, 16, 1, kFirst, kLast,
     "The database '%1' does not exist. Use sp_helpdb to show available databases."},
    {15011, 16, 1, kFirst, kLast,
     "Database option '%1' does not exist. Specify a valid option name."},
    {15241, 16, 1, kFirst, kLast, "Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]"},
    {15247, 16, 1, kFirst, kLast, "User does not have permission to perform this action."},
    {15443, 10, 1, kFirst, kLast, "Checkpointing database that was changed."},
    {18452, 14, 1, kFirst, kLast,
     "Login failed. The login is from an untrusted domain and cannot be used with Windows "
     "authentication."},
    {18456, 14, 1, kFirst, kLast, "Login failed for user '%1'."},
    // Azure SQL Database and Managed Instance alone send these.
    {40508, 16, 1, kFirst, kLast,
     "USE statement is not supported to switch between databases. Use a new connection to "
     "connect to a different database."},
    {40510, 16, 1, kFirst, kLast, "Statement '%1' is not supported in this version of SQL Server."},
    {40517, 16, 1, kFirst, kLast,
     "Keyword or statement option '%1' is not supported in this version of SQL Server."},
};

// Replaces each %1 to %9 with the matching argument in one left-to-right pass, so inserted text is
// never rescanned for placeholders. A placeholder beyond the given arguments vanishes, a % not
// followed by 1–9 is copied as is, and surplus arguments are ignored. For example, "'%1' is not a
// recognized %2 option." with {"FOO", "SET"} becomes "'FOO' is not a recognized SET option.".
std::string fill(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The bounds test keeps a % at the very end of the text literal rather than reading past
        // it.
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // Only one digit is read, so "%10" means argument 1 followed by a literal 0.
            const auto n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < args.size())
                out += *(args.begin() + n);
            // Skips the digit as well, so it is not copied after the argument.
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Windows' texts of the system errors a backup device can meet; SQL Server on Linux reports the
// same numbers and texts.
constexpr std::pair<int, std::string_view> kOsErrors[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {21, "The device is not ready."},
    {32, "The process cannot access the file because it is being used by another process."},
    {112, "There is not enough space on the disk."},
};

} // namespace

// Looks the number up in kOsErrors and gives it in the form that 3201 and 5149 embed: 5 becomes
// "5(Access is denied.)". A number outside the table gives no value.
std::optional<std::string> osErrorText(int number)
{
    for (const auto& [n, text] : kOsErrors)
        if (n == number)
            return std::to_string(n) + "(" + std::string(text) + ")";
    return std::nullopt;
}

std::string osErrorNumbers()
{
    // The table's numbers in table order, joined by a comma and a blank: "2, 3, 5, 21, 32, 112".
    std::string out;
    for (const auto& [n, text] : kOsErrors)
        out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

Message serverMessage(const Generation& generation, int number,
                      std::initializer_list<std::string_view> args)
{
    // Scans the whole table for the first row with this number whose range holds the generation.
    // No two same-number rows have overlapping ranges, so at most one row can match.
    for (const MessageRow& r : kMessages) {
        // since and until are both inclusive, so a row from Sql2000 to Sql2000 serves 2000 alone,
        // and one from Sql2005 to kLast serves 2005 through 2022.
        if (r.number != number || !generation.since(r.from) || !generation.until(r.to))
            continue;
        Message m;
        m.number = r.number;
        m.severity = r.severity;
        m.state = r.state;
        // Number, severity and state come from the row unchanged, and only the text depends on the
        // arguments.
        m.text = fill(r.text, args);
        return m;
    }
    // A number with no row for this generation throws std::logic_error naming the number and the
    // release. Asking the 2000 generation for 5011, 2520, 7983 or 1468 throws, because their rows
    // start with 2005.
    throw std::logic_error("no message " + std::to_string(number) + " on " +
                           generation.releaseName());
}

std::span<const MessageRow> messageTable()
{
    // The span covers every row of every release in table order, including each same-number row.
    return kMessages;
}

} // namespace testserver
