/*
 * Splits a batch's SQL text into tokens for the parser, failing with the server's own messages
 * when a quote or block comment never closes. A private Lexer walks the text once, keeping a byte
 * position and a line counter. Its run method alternates between skipping blanks and comments and
 * reading one token. On success it appends a final default-constructed Token carrying the line
 * where the text ended. The free functions at the end judge identifier tokens against the
 * reserved-word table, which decides between 156 and 102 and whether a bare word may serve as a
 * name.
 */
#include "sql/Tokenizer.h"

#include "base/Text.h"
#include "model/Messages.h"

#include <algorithm>
#include <array>

namespace testserver {

namespace {

// The server's reserved words: a statement that stumbles on one of them says
// "Incorrect syntax near the keyword '…'." (156) instead of 102.
constexpr std::array kReserved = {
    "ADD",
    "ALL",
    "ALTER",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "AUTHORIZATION",
    "BACKUP",
    "BEGIN",
    "BETWEEN",
    "BREAK",
    "BROWSE",
    "BULK",
    "BY",
    "CASCADE",
    "CASE",
    "CHECK",
    "CHECKPOINT",
    "CLOSE",
    "CLUSTERED",
    "COALESCE",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "COMPUTE",
    "CONSTRAINT",
    "CONTAINS",
    "CONTAINSTABLE",
    "CONTINUE",
    "CONVERT",
    "CREATE",
    "CROSS",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DBCC",
    "DEALLOCATE",
    "DECLARE",
    "DEFAULT",
    "DELETE",
    "DENY",
    "DESC",
    "DISK",
    "DISTINCT",
    "DISTRIBUTED",
    "DOUBLE",
    "DROP",
    "DUMMY",
    "DUMP",
    "ELSE",
    "END",
    "ERRLVL",
    "ESCAPE",
    "EXCEPT",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXIT",
    "FETCH",
    "FILE",
    "FILLFACTOR",
    "FOR",
    "FOREIGN",
    "FREETEXT",
    "FREETEXTTABLE",
    "FROM",
    "FULL",
    "FUNCTION",
    "GOTO",
    "GRANT",
    "GROUP",
    "HAVING",
    "HOLDLOCK",
    "IDENTITY",
    "IDENTITY_INSERT",
    "IDENTITYCOL",
    "IF",
    "IN",
    "INDEX",
    "INNER",
    "INSERT",
    "INTERSECT",
    "INTO",
    "IS",
    "JOIN",
    "KEY",
    "KILL",
    "LEFT",
    "LIKE",
    "LINENO",
    "LOAD",
    "MERGE",
    "NATIONAL",
    "NOCHECK",
    "NONCLUSTERED",
    "NOT",
    "NULL",
    "NULLIF",
    "OF",
    "OFF",
    "OFFSETS",
    "ON",
    "OPEN",
    "OPENDATASOURCE",
    "OPENQUERY",
    "OPENROWSET",
    "OPENXML",
    "OPTION",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "PERCENT",
    "PIVOT",
    "PLAN",
    "PRECISION",
    "PRIMARY",
    "PRINT",
    "PROC",
    "PROCEDURE",
    "PUBLIC",
    "RAISERROR",
    "READ",
    "READTEXT",
    "RECONFIGURE",
    "REFERENCES",
    "REPLICATION",
    "RESTORE",
    "RESTRICT",
    "RETURN",
    "REVERT",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROWCOUNT",
    "ROWGUIDCOL",
    "RULE",
    "SAVE",
    "SCHEMA",
    "SELECT",
    "SESSION_USER",
    "SET",
    "SETUSER",
    "SHUTDOWN",
    "SOME",
    "STATISTICS",
    "SYSTEM_USER",
    "TABLE",
    "TABLESAMPLE",
    "TEXTSIZE",
    "THEN",
    "TO",
    "TOP",
    "TRAN",
    "TRANSACTION",
    "TRIGGER",
    "TRUNCATE",
    "TSEQUAL",
    "UNION",
    "UNIQUE",
    "UNPIVOT",
    "UPDATE",
    "UPDATETEXT",
    "USE",
    "USER",
    "VALUES",
    "VARYING",
    "VIEW",
    "WAITFOR",
    "WHEN",
    "WHERE",
    "WHILE",
    "WITH",
    "WRITETEXT",
};

bool isIdentStart(unsigned char c)
{
    // '#' may begin a name, and every byte from 0x80 up counts as a letter, so each byte of a
    // multi-byte UTF-8 character lands inside an identifier.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}

bool isIdentPart(unsigned char c)
{
    // '@' and '$' may only follow the first character; a leading '@' never reaches here because
    // next reads it as a variable first.
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '@' || c == '$';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Lexer {
public:
    Lexer(std::string_view sql, bool quotedIdentifier, const Generation& generation)
        : m_sql(sql), m_quoted(quotedIdentifier), m_gen(generation)
    {
    }

    TokenizeResult run()
    {
        TokenizeResult r;
        // skipBlanksAndComments returns false both at the end of the text and after an unclosed
        // comment (113), so the error check after the loop tells the two apart and withholds the
        // end token on failure.
        while (skipBlanksAndComments(r)) {
            if (!r.errors.empty())
                return r;
            Token t;
            t.line = m_line;
            if (!next(t, r))
                return r;
            r.tokens.push_back(std::move(t));
        }
        if (!r.errors.empty())
            return r;
        // The end token's line is the line reached after trailing blanks and comments, so a
        // message about running out of input points at the last line of the batch.
        Token end;
        end.line = m_line;
        r.tokens.push_back(end);
        return r;
    }

private:
    // Reading past the end yields '\0', which matches none of the characters the lexer tests for,
    // so lookahead needs no bounds checks of its own.
    char at(std::size_t i) const { return i < m_sql.size() ? m_sql[i] : '\0'; }

    void advance(std::size_t n)
    {
        // Line counting happens only here, so every move through the text must go through advance
        // or later tokens get the wrong line; it also stops at the end of the text however large n
        // is.
        for (std::size_t k = 0; k < n && m_pos < m_sql.size(); ++k, ++m_pos)
            if (m_sql[m_pos] == '\n')
                ++m_line;
    }

    // Returns false at the end of the text.
    bool skipBlanksAndComments(TokenizeResult& r)
    {
        for (;;) {
            if (m_pos >= m_sql.size())
                return false;
            const char c = m_sql[m_pos];
            if (isSpace(c)) {
                advance(1);
            } else if (c == '-' && at(m_pos + 1) == '-') {
                // The newline itself is left in place, so the next pass treats it as a blank and
                // counts the line in advance.
                while (m_pos < m_sql.size() && m_sql[m_pos] != '\n')
                    advance(1);
            } else if (c == '/' && at(m_pos + 1) == '*') {
                int depth = 0;
                for (;;) {
                    if (m_pos >= m_sql.size()) {
                        error(r, 113, {}, m_line);
                        return false;
                    }
                    if (at(m_pos) == '/' && at(m_pos + 1) == '*') {
                        ++depth;
                        advance(2);
                    } else if (at(m_pos) == '*' && at(m_pos + 1) == '/') {
                        advance(2);
                        if (--depth == 0)
                            break;
                    } else {
                        advance(1);
                    }
                }
            } else {
                return true;
            }
        }
    }

    // Reads text up to the closing `quote`, a doubled quote standing for one.
    bool readQuoted(char quote, std::string& out)
    {
        for (;;) {
            if (m_pos >= m_sql.size())
                return false;
            const char c = m_sql[m_pos];
            if (c == quote) {
                // A doubled quote stands for one, so 'it''s' reads as it's and the scan continues.
                if (at(m_pos + 1) == quote) {
                    out += quote;
                    advance(2);
                    continue;
                }
                advance(1);
                // Reaching the end without a closing quote returns false, but out keeps everything
                // read so far for the unclosed-quote messages.
                return true;
            }
            out += c;
            advance(1);
        }
    }

    void unclosed(const std::string& rest, int line, TokenizeResult& r)
    {
        // An unclosed quote raises two messages, 105 then 102, both quoting the text after the
        // opening quote and both placed on the line where that quote began.
        error(r, 105, {rest}, line);
        error(r, 102, {rest}, line);
    }

    void error(TokenizeResult& r, int number, std::initializer_list<std::string_view> args,
               int line) const
    {
        Message m = serverMessage(m_gen, number, args);
        m.line = line;
        r.errors.push_back(std::move(m));
    }

    bool next(Token& t, TokenizeResult& r)
    {
        const char c = m_sql[m_pos];
        const auto uc = static_cast<unsigned char>(c);
        // The N prefix is checked before identifiers, so N'x' becomes one national string token
        // rather than the identifier N followed by a string.
        if ((c == 'N' || c == 'n') && at(m_pos + 1) == '\'') {
            advance(2);
            t.kind = TokenKind::String;
            t.national = true;
            if (!readQuoted('\'', t.text)) {
                unclosed(t.text, t.line, r);
                return false;
            }
            return true;
        }
        if (c == '\'') {
            advance(1);
            t.kind = TokenKind::String;
            if (!readQuoted('\'', t.text)) {
                unclosed(t.text, t.line, r);
                return false;
            }
            return true;
        }
        if (c == '[') {
            advance(1);
            t.kind = TokenKind::QuotedIdentifier;
            if (!readQuoted(']', t.text)) {
                unclosed(t.text, t.line, r);
                return false;
            }
            return true;
        }
        if (c == '"') {
            advance(1);
            // Whether double quotes delimit a name or a string depends on the quoted-identifier
            // flag given to tokenize.
            t.kind = m_quoted ? TokenKind::QuotedIdentifier : TokenKind::String;
            if (!readQuoted('"', t.text)) {
                unclosed(t.text, t.line, r);
                return false;
            }
            return true;
        }
        if (c == '@') {
            const std::size_t start = m_pos;
            advance(1);
            // A second '@' marks a global variable such as @@ERROR; the token text keeps its '@'
            // signs, and a lone '@' yields the text "@".
            if (at(m_pos) == '@')
                advance(1);
            while (m_pos < m_sql.size() && isIdentPart(static_cast<unsigned char>(m_sql[m_pos])))
                advance(1);
            t.kind = TokenKind::Variable;
            t.text = std::string(m_sql.substr(start, m_pos - start));
            return true;
        }
        if (isIdentStart(uc)) {
            const std::size_t start = m_pos;
            while (m_pos < m_sql.size() && isIdentPart(static_cast<unsigned char>(m_sql[m_pos])))
                advance(1);
            t.kind = TokenKind::Identifier;
            t.text = std::string(m_sql.substr(start, m_pos - start));
            return true;
        }
        // A number may start with a dot, as in ".5". Only plain digits give Integer; "1.5" and
        // "1e3" give Number. In "1e" no digit follows the e, so the result is Integer "1" followed
        // by the identifier "e".
        if (isDigit(c) || (c == '.' && isDigit(at(m_pos + 1)))) {
            const std::size_t start = m_pos;
            bool whole = true;
            while (isDigit(at(m_pos)))
                advance(1);
            if (at(m_pos) == '.') {
                whole = false;
                advance(1);
                while (isDigit(at(m_pos)))
                    advance(1);
            }
            if ((at(m_pos) == 'e' || at(m_pos) == 'E') &&
                (isDigit(at(m_pos + 1)) ||
                 ((at(m_pos + 1) == '+' || at(m_pos + 1) == '-') && isDigit(at(m_pos + 2))))) {
                whole = false;
                // Skips the 'e' together with its sign or first digit, both already checked by the
                // condition above.
                advance(2);
                while (isDigit(at(m_pos)))
                    advance(1);
            }
            t.kind = whole ? TokenKind::Integer : TokenKind::Number;
            t.text = std::string(m_sql.substr(start, m_pos - start));
            return true;
        }
        // Two-character operators are tried before the single-byte fallback, so "<>" is one Symbol
        // token rather than '<' followed by '>'.
        static constexpr std::array kTwoChar = {"<>", "!=", ">=", "<=", "!<", "!>"};
        for (const char* op : kTwoChar) {
            if (c == op[0] && at(m_pos + 1) == op[1]) {
                t.kind = TokenKind::Symbol;
                t.text = op;
                advance(2);
                return true;
            }
        }
        // One character, kept whole when it is the start of a multi-byte UTF-8 sequence is
        // impossible here (those start identifiers), so one byte is one symbol.
        t.kind = TokenKind::Symbol;
        t.text = std::string(1, c);
        advance(1);
        return true;
    }

    std::string_view m_sql;
    bool m_quoted;
    const Generation& m_gen;
    std::size_t m_pos = 0;
    int m_line = 1;
};

} // namespace

bool isReservedKeyword(std::string_view word)
{
    // Upper-casing makes the lookup case-insensitive; the table holds upper-case words and is
    // searched linearly.
    const std::string up = toUpperAscii(word);
    return std::find(kReserved.begin(), kReserved.end(), up) != kReserved.end();
}

bool Token::isWord(std::string_view upperWord) const
{
    return kind == TokenKind::Identifier && iequalsAscii(text, upperWord);
}

bool Token::isReservedKeyword() const
{
    return kind == TokenKind::Identifier && testserver::isReservedKeyword(text);
}

bool Token::isName() const
{
    // A bracketed or quoted name is always a name, even [SELECT], while a bare reserved word never
    // is.
    return kind == TokenKind::QuotedIdentifier ||
           (kind == TokenKind::Identifier && !isReservedKeyword());
}

TokenizeResult tokenize(std::string_view sql, bool quotedIdentifier, const Generation& generation)
{
    return Lexer(sql, quotedIdentifier, generation).run();
}

} // namespace testserver
