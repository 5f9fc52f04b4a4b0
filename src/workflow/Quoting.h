// How a value reaches the server as exactly that value: names as delimited identifiers and
// Unicode literals, names read back from the server, values of the connection string, and the
// one number the operator types into a batch. Every rule of quoting lives here.
#pragma once

#include <QString>

namespace workflow {

// A name as a delimited identifier ([name], "]" doubled) and as a Unicode string literal
// (N'name', "'" doubled): whatever the name holds reaches the server as exactly that name.
QString delimitedIdentifier(const QString& name);
QString unicodeLiteral(const QString& text);

// A database or file name as the server returned it, ready to be sent back: only trailing blanks
// go, which the server ignores when it compares names and which fixed-width columns add as
// padding. Every other character is part of the name, leading blanks and tabs included.
QString nameFromServer(const QString& text);

// Removes every leading and trailing character whose code is 32 or below; inner ones stay. For
// values shown or compared as words (paths, sizes, the server's words): never for a name that is
// sent back.
QString withoutOuterControls(const QString& text);

// A value of the connection string. A value that the string's syntax would cut or change (one
// holding ";" or a quote, or with blanks at either end) is enclosed in double quotes with inner
// ones doubled; other values go in as typed.
QString connectionStringValue(const QString& value);

// True when text is one or more of the digits 0 to 9: the only target size that may go into a
// batch as it stands.
bool isWholeNumber(const QString& text);

} // namespace workflow
