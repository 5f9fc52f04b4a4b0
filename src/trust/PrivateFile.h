// Files that only the operator may read: the remembered answers in the home directory and the
// driver's configuration with its pinned certificates. Both are read by something that trusts
// what they say (the program, the driver), so they are written whole or not at all and never
// readable by anyone else, not even for the moment between creation and chmod.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace trust {

// Makes `path` and any missing parent with mode 0700 (as the XDG base directory rules ask for
// directories the program creates); directories that exist are left as they are. Empty on
// success, else one line saying why.
QString makePrivateDirectory(const QString& path);

// Replaces `path` with `bytes`: a temporary file made 0600 in the same directory, written,
// flushed to disk and renamed over `path`, so that a reader sees the old file or the new one,
// never a part. Empty on success, else one line saying why (and `path` is unchanged).
QString writePrivateFile(const QString& path, const QByteArray& bytes);

// What reading a file of at most `maxBytes` found.
struct FileRead {
    enum class Outcome { Read, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes;
    QString reason; // for Refused: one line
};

// Reads `path` if it is a regular file of at most `maxBytes`, owned by this user and writable by
// nobody else: a file that someone else can change cannot be the operator's answer. Opens
// without blocking, so a FIFO put in its place cannot hang the program.
FileRead readPrivateFile(const QString& path, qint64 maxBytes);

} // namespace trust
