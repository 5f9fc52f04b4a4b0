/*
 * Parses a token list into statements by recursive descent. It expects a non-empty list that ends
 * in an End token. run() reads statements until End, skipping stray semicolons. Each statement
 * method advances m_pos over the tokens it accepts and throws SyntaxError at the first token it
 * cannot use. run() catches that exception, discards every statement parsed so far and returns
 * only the error message. The Generation decides which keywords and options the parser accepts and
 * which message numbers it builds.
 */
#include "sql/Parser.h"

#include "base/Text.h"
#include "model/Messages.h"

#include <algorithm>
#include <array>
#include <limits>

namespace testserver {

namespace {

// Kept as its own type so that run() catches only parse failures, never other exceptions.
struct SyntaxError {
    Message message;
};

class Parser {
public:
    Parser(const std::vector<Token>& tokens, const Generation& g) : m_t(tokens), m_gen(g) {}

    ParseResult run()
    {
        ParseResult r;
        try {
            bool first = true;
            for (;;) {
                // Empty statements, such as ";;", are skipped.
                while (peek().isSymbol(";"))
                    ++m_pos;
                if (peek().kind == TokenKind::End)
                    break;
                Statement s;
                s.line = peek().line;
                s.body = statement(first);
                r.statements.push_back(std::move(s));
                first = false;
            }
        } catch (const SyntaxError& e) {
            // Parsing is all or nothing: one error discards every statement parsed before it.
            r.statements.clear();
            r.errors.push_back(e.message);
        }
        return r;
    }

private:
    const Token& peek(std::size_t ahead = 0) const
    {
        // Looking past the end returns the last token, so lookahead beyond End never reads out of
        // range.
        const std::size_t i = std::min(m_pos + ahead, m_t.size() - 1);
        return m_t[i];
    }
    // take() never advances past the last token, so repeated takes at the end keep returning End.
    const Token& take() { return m_t[m_pos < m_t.size() - 1 ? m_pos++ : m_pos]; }

    // Where the server reports a syntax error: at the offending token, or at the last token
    // when the batch ends too early.
    [[noreturn]] void syntaxErrorAt(const Token& t) const
    {
        const Token* at = &t;
        // When the batch ends early, the error is reported at the token before End. For example,
        // "USE" followed by End is reported at USE.
        if (t.kind == TokenKind::End && m_t.size() > 1)
            at = &m_t[m_t.size() - 2];
        // This happens only when there is no earlier token to report.
        if (at->kind == TokenKind::End)
            fail(102, {""}, at->line);
        if (at->isReservedKeyword())
            fail(156, {at->text}, at->line);
        fail(102, {at->text}, at->line);
    }

    [[noreturn]] void fail(int number, std::initializer_list<std::string_view> args, int line) const
    {
        Message m = serverMessage(m_gen, number, args);
        m.line = line;
        throw SyntaxError{std::move(m)};
    }
    [[noreturn]] void syntaxError() const { syntaxErrorAt(peek()); }

    void expectSymbol(std::string_view s)
    {
        if (!peek().isSymbol(s))
            syntaxError();
        ++m_pos;
    }

    void expectWord(std::string_view w)
    {
        if (!peek().isWord(w))
            syntaxError();
        ++m_pos;
    }

    std::string name()
    {
        if (!peek().isName())
            syntaxError();
        return take().text;
    }

    ObjectName objectName()
    {
        ObjectName n;
        n.parts.push_back(name());
        // At most four parts are read, and two dots in a row add an empty part. For example,
        // "db..t" gives {"db", "", "t"}.
        while (peek().isSymbol(".") && n.parts.size() < 4) {
            ++m_pos;
            if (peek().isSymbol(".")) {
                n.parts.emplace_back();
                continue;
            }
            n.parts.push_back(name());
        }
        return n;
    }

    StatementBody statement(bool first)
    {
        const Token& t = peek();
        if (t.isWord("USE")) {
            ++m_pos;
            return UseStmt{name()};
        }
        if (t.isWord("SELECT"))
            return select();
        if (t.isWord("EXEC") || t.isWord("EXECUTE")) {
            ++m_pos;
            return exec();
        }
        if (t.isWord("BACKUP"))
            return backup();
        if (t.isWord("DBCC"))
            return dbcc();
        if (t.isWord("ALTER"))
            return alter();
        if (t.isWord("CHECKPOINT")) {
            ++m_pos;
            // An optional number after CHECKPOINT is consumed and not kept.
            if (peek().kind == TokenKind::Integer)
                ++m_pos;
            return CheckpointStmt{};
        }
        if (t.isWord("SET"))
            return set();
        if (t.isWord("PRINT")) {
            ++m_pos;
            // PRINT takes only a single string or integer literal.
            if (peek().kind != TokenKind::String && peek().kind != TokenKind::Integer)
                syntaxError();
            return PrintStmt{take().text};
        }
        if (t.isWord("BEGIN")) {
            ++m_pos;
            if (!peek().isWord("TRAN") && !peek().isWord("TRANSACTION"))
                syntaxError();
            ++m_pos;
            // An optional transaction name is consumed unless it starts a statement, so "BEGIN
            // TRAN COMMIT" parses as two statements.
            if (peek().isName() && !startsStatement(peek()))
                ++m_pos;
            return TransactionStmt{TransactionStmt::Kind::Begin};
        }
        if (t.isWord("COMMIT") || t.isWord("ROLLBACK")) {
            const bool commit = t.isWord("COMMIT");
            ++m_pos;
            // A bare COMMIT or ROLLBACK is allowed; a name may follow only after TRAN, TRANSACTION
            // or WORK.
            if (peek().isWord("TRAN") || peek().isWord("TRANSACTION") || peek().isWord("WORK")) {
                ++m_pos;
                if (peek().isName() && !startsStatement(peek()))
                    ++m_pos;
            }
            return TransactionStmt{commit ? TransactionStmt::Kind::Commit
                                          : TransactionStmt::Kind::Rollback};
        }
        // A batch may call a procedure without EXEC, but only as its first statement.
        if (first && t.isName())
            return exec();
        // syntaxError() never returns, so no return statement follows it.
        syntaxError();
    }

    static bool startsStatement(const Token& t)
    {
        static constexpr std::array kStarts = {"USE",   "SELECT", "EXEC",    "EXECUTE",    "BACKUP",
                                               "DBCC",  "ALTER",  "SET",     "CHECKPOINT", "PRINT",
                                               "BEGIN", "COMMIT", "ROLLBACK"};
        for (const char* s : kStarts)
            if (t.isWord(s))
                return true;
        return false;
    }

    SelectItem selectItem()
    {
        SelectItem item;
        const Token& t = peek();
        if (t.isSymbol("*")) {
            ++m_pos;
            item.kind = SelectItem::Kind::Star;
            return item;
        }
        // Only @@ variables are accepted, and they are uppercased; for example, "@@version"
        // becomes "@@VERSION".
        if (t.kind == TokenKind::Variable && t.text.rfind("@@", 0) == 0) {
            item.kind = SelectItem::Kind::GlobalVariable;
            item.name = toUpperAscii(take().text);
        } else if (t.kind == TokenKind::Integer || t.kind == TokenKind::String) {
            item.kind =
                t.kind == TokenKind::Integer ? SelectItem::Kind::Integer : SelectItem::Kind::String;
            item.literal = take();
        } else if (t.kind == TokenKind::Identifier && peek(1).isSymbol("(")) {
            functionCall(item);
        } else if (t.isName()) {
            item.kind = SelectItem::Kind::Column;
            // Qualified columns (d.name) keep their last part.
            item.name = name();
            // For example, "d.name" keeps "name" as the column.
            while (peek().isSymbol(".")) {
                ++m_pos;
                item.name = name();
            }
        } else {
            syntaxError();
        }
        if (peek().isWord("AS")) {
            ++m_pos;
            if (!peek().isName() && peek().kind != TokenKind::String)
                syntaxError();
            item.alias = take().text;
            item.hasAlias = true;
        } else if ((peek().isName() && !startsStatement(peek())) ||
                   peek().kind == TokenKind::String) {
            item.alias = take().text;
            item.hasAlias = true;
        }
        return item;
    }

    void functionCall(SelectItem& item)
    {
        item.kind = SelectItem::Kind::Function;
        item.name = toUpperAscii(take().text);
        // Skips the opening parenthesis; the name was taken just above.
        ++m_pos;
        while (!peek().isSymbol(")")) {
            const Token& a = peek();
            if (a.kind != TokenKind::String && a.kind != TokenKind::Integer && !a.isName())
                syntaxError();
            item.args.push_back(take());
            if (peek().isSymbol(","))
                ++m_pos;
            else if (!peek().isSymbol(")"))
                syntaxError();
        }
        // Consumes the closing parenthesis that ended the loop.
        ++m_pos;
    }

    // A WHERE value may only be a literal or a function call, never a column.
    SelectItem whereValue()
    {
        SelectItem item;
        const Token& t = peek();
        if (t.kind == TokenKind::String || t.kind == TokenKind::Integer) {
            item.kind =
                t.kind == TokenKind::Integer ? SelectItem::Kind::Integer : SelectItem::Kind::String;
            item.literal = take();
        } else if (t.kind == TokenKind::Identifier && peek(1).isSymbol("(")) {
            functionCall(item);
        } else {
            syntaxError();
        }
        return item;
    }

    std::vector<SelectItem> tableArguments()
    {
        ++m_pos;
        std::vector<SelectItem> args;
        while (!peek().isSymbol(")")) {
            // NULL and DEFAULT become Column items with uppercased names, so later stages can tell
            // them from literals.
            if (peek().isWord("NULL") || peek().isWord("DEFAULT")) {
                SelectItem item;
                item.kind = SelectItem::Kind::Column;
                item.name = toUpperAscii(take().text);
                args.push_back(std::move(item));
            } else {
                args.push_back(whereValue());
            }
            if (peek().isSymbol(","))
                ++m_pos;
            else if (!peek().isSymbol(")"))
                syntaxError();
        }
        ++m_pos;
        return args;
    }

    SelectStmt select()
    {
        ++m_pos;
        SelectStmt s;
        s.items.push_back(selectItem());
        while (peek().isSymbol(",")) {
            ++m_pos;
            s.items.push_back(selectItem());
        }
        // FROM is optional. Under it, WHERE compares one column with one value, and ORDER BY sorts
        // on one column.
        if (peek().isWord("FROM")) {
            ++m_pos;
            s.from = objectName();
            if (peek().isSymbol("("))
                s.fromArgs = tableArguments();
            if (peek().isWord("WHERE")) {
                ++m_pos;
                s.whereColumn = name();
                expectSymbol("=");
                s.whereValue = whereValue();
            }
            if (peek().isWord("ORDER")) {
                ++m_pos;
                expectWord("BY");
                s.orderColumn = name();
                if (peek().isWord("ASC")) {
                    ++m_pos;
                } else if (peek().isWord("DESC")) {
                    ++m_pos;
                    s.orderDescending = true;
                }
            }
        }
        return s;
    }

    bool argumentValue()
    {
        const Token& t = peek();
        if (t.kind == TokenKind::String || t.kind == TokenKind::Integer ||
            t.kind == TokenKind::Number || t.kind == TokenKind::QuotedIdentifier ||
            t.kind == TokenKind::Variable)
            return true;
        if (t.isWord("NULL") || t.isWord("DEFAULT"))
            return true;
        return t.kind == TokenKind::Identifier && !t.isReservedKeyword();
    }

    ExecStmt exec()
    {
        ExecStmt e;
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
            m_pos += 2; // EXEC @status = proc: the return status is not kept
        }
        // "EXEC (" is rejected here.
        if (peek().isSymbol("("))
            syntaxError();
        // For "EXEC @rc = proc", the procedure name is read after those two skipped tokens.
        e.procedure = objectName();
        // Arguments begin only with a value or a minus sign followed by an integer. A comma is
        // what continues the list.
        bool more = argumentValue() || (peek().isSymbol("-") && peek(1).kind == TokenKind::Integer);
        while (more) {
            Argument a;
            if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
                a.parameter = take().text;
                ++m_pos;
            }
            // A minus sign and an integer become one literal; for example, "- 5" becomes "-5".
            if (peek().isSymbol("-") && peek(1).kind == TokenKind::Integer) {
                ++m_pos;
                a.value = take();
                a.value.text = "-" + a.value.text;
            } else if (argumentValue()) {
                a.value = take();
            } else {
                syntaxError();
            }
            // An OUTPUT or OUT marker is accepted and dropped.
            if (peek().isWord("OUTPUT") || peek().isWord("OUT"))
                ++m_pos;
            e.args.push_back(std::move(a));
            more = peek().isSymbol(",");
            if (more)
                ++m_pos;
        }
        return e;
    }

    BackupLogStmt backup()
    {
        ++m_pos;
        expectWord("LOG");
        BackupLogStmt b;
        b.database = name();
        if (peek().isWord("TO")) {
            ++m_pos;
            do {
                // DISK, TAPE and URL devices are all accepted, but only DISK paths are kept.
                if (!peek().isWord("DISK") && !peek().isWord("TAPE") && !peek().isWord("URL"))
                    syntaxError();
                const bool disk = take().isWord("DISK");
                expectSymbol("=");
                if (peek().kind != TokenKind::String)
                    syntaxError();
                if (disk)
                    b.disks.push_back(peek().text);
                ++m_pos;
                b.toDevice = true;
            } while (peek().isSymbol(",") && (++m_pos, true));
        }
        if (peek().isWord("WITH")) {
            ++m_pos;
            for (;;) {
                backupOption(b);
                if (!peek().isSymbol(","))
                    break;
                ++m_pos;
            }
        }
        // The statement needs a device or a truncate option. The error is reported at the last
        // consumed token.
        if (!b.toDevice && !b.truncateOnly)
            syntaxErrorAt(m_t[m_pos - 1]);
        return b;
    }

    void backupOption(BackupLogStmt& b)
    {
        if (peek().kind != TokenKind::Identifier)
            syntaxError();
        const Token& opt = take();
        const std::string up = toUpperAscii(opt.text);
        // Unknown options get message 155, with the option as written and "BACKUP".
        auto notRecognized = [&] { fail(155, {opt.text, "BACKUP"}, opt.line); };
        if (up == "TRUNCATE_ONLY" || up == "NO_LOG") {
            // TRUNCATE_ONLY and NO_LOG are accepted only where the Generation allows them.
            if (!m_gen.acceptsTruncateOnly())
                notRecognized();
            b.truncateOnly = true;
            return;
        }
        static constexpr std::array kFlags = {
            "INIT",      "NOINIT",      "FORMAT",      "NOFORMAT",      "SKIP",
            "NOSKIP",    "NO_TRUNCATE", "NORECOVERY",  "CHECKSUM",      "NO_CHECKSUM",
            "COPY_ONLY", "REWIND",      "NOREWIND",    "UNLOAD",        "NOUNLOAD",
            "RESTART",   "STATS",       "COMPRESSION", "NO_COMPRESSION"};
        static constexpr std::array kValued = {"NAME",      "DESCRIPTION", "STATS",      "PASSWORD",
                                               "MEDIANAME", "BLOCKSIZE",   "BUFFERCOUNT"};
        // STATS appears in both lists, so it is valid with or without "= value".
        bool known = std::find(kFlags.begin(), kFlags.end(), up) != kFlags.end();
        if (up == "INIT" || up == "FORMAT")
            b.init = true;
        const bool valued = std::find(kValued.begin(), kValued.end(), up) != kValued.end();
        // COPY_ONLY, CHECKSUM and NO_CHECKSUM need Sql2005, while COMPRESSION and NO_COMPRESSION
        // need Sql2008. On an older generation they count as unknown flags.
        if ((up == "COPY_ONLY" || up == "COMPRESSION" || up == "NO_COMPRESSION" ||
             up == "CHECKSUM" || up == "NO_CHECKSUM") &&
            !m_gen.since(up == "COPY_ONLY" || up == "CHECKSUM" || up == "NO_CHECKSUM"
                             ? Release::Sql2005
                             : Release::Sql2008))
            known = false;
        if (!known && !valued)
            notRecognized();
        // Only valued options may take "=", followed by a string or integer that is consumed and
        // not kept.
        if (peek().isSymbol("=")) {
            if (!valued)
                syntaxError();
            ++m_pos;
            if (peek().kind != TokenKind::String && peek().kind != TokenKind::Integer)
                syntaxError();
            ++m_pos;
        } else if (valued && !known) {
            syntaxError();
        }
    }

    DbccStmt dbcc()
    {
        ++m_pos;
        DbccStmt d;
        if (peek().kind != TokenKind::Identifier)
            syntaxError();
        d.command = toUpperAscii(take().text);
        if (peek().isSymbol("(")) {
            ++m_pos;
            while (!peek().isSymbol(")")) {
                const Token& a = peek();
                // Stops an unclosed argument list at the end of the batch instead of running on.
                if (a.kind == TokenKind::End)
                    syntaxError();
                if (a.isSymbol("-") && peek(1).kind == TokenKind::Integer) {
                    ++m_pos;
                    Token n = take();
                    n.text = "-" + n.text;
                    d.args.push_back(n);
                } else if (a.kind == TokenKind::String || a.kind == TokenKind::Integer ||
                           a.kind == TokenKind::Identifier ||
                           a.kind == TokenKind::QuotedIdentifier) {
                    d.args.push_back(take());
                } else {
                    syntaxError();
                }
                if (peek().isSymbol(","))
                    ++m_pos;
                else if (!peek().isSymbol(")"))
                    syntaxError();
            }
            ++m_pos;
        }
        if (peek().isWord("WITH")) {
            ++m_pos;
            for (;;) {
                if (peek().kind != TokenKind::Identifier)
                    syntaxError();
                // WAIT_AT_LOW_PRIORITY is parsed separately. Any other identifier is consumed, and
                // only NO_INFOMSGS is recorded.
                if (peek().isWord("WAIT_AT_LOW_PRIORITY"))
                    waitAtLowPriority(d);
                else if (take().isWord("NO_INFOMSGS"))
                    d.noInfoMessages = true;
                if (!peek().isSymbol(","))
                    break;
                ++m_pos;
            }
        }
        return d;
    }

    // WAIT_AT_LOW_PRIORITY [ ( ABORT_AFTER_WAIT = SELF | BLOCKERS ) ]; older servers do not
    // know the word.
    void waitAtLowPriority(DbccStmt& d)
    {
        // Generations without this option see the word as a syntax error.
        if (!m_gen.hasShrinkWaitAtLowPriority())
            syntaxError();
        ++m_pos;
        d.waitAtLowPriority = true;
        if (!peek().isSymbol("("))
            return;
        ++m_pos;
        expectWord("ABORT_AFTER_WAIT");
        expectSymbol("=");
        if (!peek().isWord("SELF") && !peek().isWord("BLOCKERS"))
            syntaxError();
        ++m_pos;
        expectSymbol(")");
    }

    StatementBody alter()
    {
        ++m_pos;
        expectWord("DATABASE");
        const std::string database = name();
        // After the database name, MODIFY leads to MODIFY FILE; anything else must be SET
        // RECOVERY.
        if (peek().isWord("MODIFY"))
            return modifyFile(database);
        AlterRecoveryStmt a;
        a.database = database;
        expectWord("SET");
        expectWord("RECOVERY");
        if (peek().isWord("SIMPLE") || peek().isWord("FULL") || peek().isWord("BULK_LOGGED"))
            a.model = toUpperAscii(take().text);
        else
            syntaxError();
        if (peek().isWord("WITH")) {
            ++m_pos;
            // The termination clause, NO_WAIT or ROLLBACK IMMEDIATE or ROLLBACK AFTER n [SECONDS],
            // is checked but not stored.
            if (peek().isWord("NO_WAIT")) {
                ++m_pos;
            } else if (peek().isWord("ROLLBACK")) {
                ++m_pos;
                if (peek().isWord("IMMEDIATE")) {
                    ++m_pos;
                } else {
                    expectWord("AFTER");
                    if (peek().kind != TokenKind::Integer)
                        syntaxError();
                    ++m_pos;
                    if (peek().isWord("SECONDS"))
                        ++m_pos;
                }
            } else {
                syntaxError();
            }
        }
        return a;
    }

    ModifyFileStmt modifyFile(const std::string& database)
    {
        ++m_pos;
        expectWord("FILE");
        expectSymbol("(");
        ModifyFileStmt m;
        m.database = database;
        expectWord("NAME");
        expectSymbol("=");
        // The logical name as a literal (N'…' or '…') or an identifier.
        if (peek().kind == TokenKind::String || peek().isName())
            m.file = take().text;
        else
            syntaxError();
        while (peek().isSymbol(",")) {
            ++m_pos;
            const Token& property = peek();
            const bool size = property.isWord("SIZE");
            if (!size && !property.isWord("FILEGROWTH"))
                syntaxError();
            if (size ? m.sizeKb.has_value() : m.growth.has_value())
                syntaxError(); // a property given twice
            ++m_pos;
            expectSymbol("=");
            // Whole numbers only, as the server's documentation asks.
            const Token& number = peek();
            // At most 18 digits keeps std::stoll in range, since the largest int64 has 19.
            if (number.kind != TokenKind::Integer || number.text.size() > 18)
                syntaxError();
            const Token& numberToken = take();
            const std::int64_t n = std::stoll(numberToken.text);
            // For example, SIZE = 10 gives 10240 KB, SIZE = 2 GB gives 2 × 1048576 = 2097152 KB,
            // and FILEGROWTH = 10% gives a percent growth of 10.
            std::int64_t unitKb = 1024; // MB when no unit follows
            bool percent = false;
            if (peek().isWord("KB"))
                unitKb = 1;
            else if (peek().isWord("GB"))
                unitKb = std::int64_t{1} << 20;
            else if (peek().isWord("TB"))
                unitKb = std::int64_t{1} << 30;
            else if (!size && peek().isSymbol("%"))
                percent = true;
            if (peek().isWord("KB") || peek().isWord("MB") || peek().isWord("GB") ||
                peek().isWord("TB") || percent)
                ++m_pos;
            // Rejects values whose product with the unit would overflow int64; for example,
            // 999999999999999999 TB is reported at the number.
            if (!percent && n > std::numeric_limits<std::int64_t>::max() / unitKb)
                syntaxErrorAt(numberToken);
            const std::int64_t kb = percent ? 0 : n * unitKb;
            if (size)
                m.sizeKb = kb;
            else
                m.growth = ModifyFileStmt::Growth{percent, percent ? n : kb};
        }
        expectSymbol(")");
        return m;
    }

    SetStmt set()
    {
        ++m_pos;
        SetStmt s;
        // Assigning to a variable with SET is refused with message 137, which names the variable.
        if (peek().kind == TokenKind::Variable) {
            fail(137, {peek().text}, peek().line);
        }
        if (peek().isWord("TRANSACTION")) {
            ++m_pos;
            expectWord("ISOLATION");
            expectWord("LEVEL");
            // The three words are stored as a single option name.
            s.options.push_back("TRANSACTION ISOLATION LEVEL");
            if (peek().isWord("READ")) {
                ++m_pos;
                if (!peek().isWord("COMMITTED") && !peek().isWord("UNCOMMITTED"))
                    syntaxError();
                s.value = "READ " + toUpperAscii(take().text);
            } else if (peek().isWord("REPEATABLE")) {
                ++m_pos;
                expectWord("READ");
                s.value = "REPEATABLE READ";
            } else if (peek().isWord("SERIALIZABLE") || peek().isWord("SNAPSHOT")) {
                s.value = toUpperAscii(take().text);
            } else {
                syntaxError();
            }
            return s;
        }
        if (peek().kind != TokenKind::Identifier)
            syntaxError();
        s.options.push_back(toUpperAscii(take().text));
        while (peek().isSymbol(",")) {
            ++m_pos;
            if (peek().kind != TokenKind::Identifier)
                syntaxError();
            s.options.push_back(toUpperAscii(take().text));
        }
        const Token& v = peek();
        if (v.isWord("ON") || v.isWord("OFF")) {
            s.value = toUpperAscii(take().text);
        } else if (v.isSymbol("-") && peek(1).kind == TokenKind::Integer) {
            ++m_pos;
            s.value = "-" + take().text;
        } else if (v.kind == TokenKind::Integer || v.kind == TokenKind::String ||
                   v.kind == TokenKind::QuotedIdentifier ||
                   (v.kind == TokenKind::Identifier && !v.isReservedKeyword())) {
            // Identifier values are uppercased, while strings and quoted identifiers keep their
            // text.
            s.value = v.kind == TokenKind::Identifier ? toUpperAscii(v.text) : v.text;
            ++m_pos;
        } else {
            syntaxError();
        }
        return s;
    }

    const std::vector<Token>& m_t;
    const Generation& m_gen;
    std::size_t m_pos = 0;
};

} // namespace

std::string ObjectName::display() const
{
    // Joins the parts with dots, so an empty part gives two dots in a row; for example, {"db", "",
    // "t"} becomes "db..t".
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '.';
        out += parts[i];
    }
    return out;
}

ParseResult parseBatch(const std::vector<Token>& tokens, const Generation& generation)
{
    // The Parser holds references to tokens and generation, which outlive this single call.
    return Parser(tokens, generation).run();
}

} // namespace testserver
