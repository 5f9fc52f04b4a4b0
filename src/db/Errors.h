// What the database layer raises, apart from the connection that raises it: a failure that the
// server, the driver or the link reported (Error, with every diagnostic record), and a use of
// the layer that its contract does not allow (UsageError, a fault of the caller's code).
#pragma once

#include <stdexcept>
#include <vector>

#include <QString>

namespace db {

// One diagnostic record as the driver reported it.
struct Diagnostic {
    QString state;   // SQLSTATE, five characters
    int native = 0;  // the server's message number, or the driver's own code
    QString message; // the full text, driver prefixes included
};

// The record's text without the driver's bracketed prefixes, as the server wrote it, as one
// visible line (text::visible).
QString messageText(const Diagnostic& record);

// The server, the driver or the link said no: a login refused, a statement that failed, a link
// that went down or is closed, a connection string the driver cannot take. what() is the text
// the operator reads (UTF-8): one line per error the server sent, in its order.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text, std::vector<Diagnostic> records = {});
    QString text() const { return QString::fromUtf8(what()); }
    const std::vector<Diagnostic>& records() const { return m_records; }

private:
    std::vector<Diagnostic> m_records;
};

// The layer was used against its contract (a column it does not have, a row it is not on): a
// fault of the calling code, never of the server. Worded as the layer names the query.
class UsageError : public std::logic_error {
public:
    explicit UsageError(const QString& text) : std::logic_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace db
