/*
 * Quotes values for T-SQL and for connection strings, and trims text read back from the server.
 * Each function works on a copy of its argument and returns the result.
 */
#include "workflow/Quoting.h"

namespace workflow {

QString delimitedIdentifier(const QString& name)
{
    QString inner = name;
    // Example: the name a]b becomes [a]]b], which the server reads as a]b.
    inner.replace(u']', QStringLiteral("]]"));
    return u'[' + inner + u']';
}

QString unicodeLiteral(const QString& text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("N'") + inner + u'\'';
}

QString nameFromServer(const QString& text)
{
    qsizetype end = text.size();
    // Only spaces are trimmed, and only at the end: "db\t " keeps its tab.
    while (end > 0 && text[end - 1] == u' ') {
        --end;
    }
    return text.left(end);
}

QString withoutOuterControls(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 32) {
        ++start;
    }
    while (end > start && text[end - 1].unicode() <= 32) {
        --end;
    }
    return text.mid(start, end - start);
}

QString connectionStringValue(const QString& value)
{
    const bool needsQuotes =
        value.contains(u';') || value.contains(u'"') || value.contains(u'\'') ||
        (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needsQuotes) {
        return value;
    }
    QString inner = value;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

bool isWholeNumber(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (QChar c : text) {
        // Signs, blanks and non-ASCII digits all fail, so "+5" and " 5" are refused.
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace workflow
