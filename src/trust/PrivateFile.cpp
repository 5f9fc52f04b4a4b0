/*
 * Creates directories and files that only the current user can reach, and reads such files back
 * only after checking who owns them and who may change them. makePrivateDirectory makes the path
 * one component at a time with mode 0700. writePrivateFile writes a hidden temporary file beside
 * the target, syncs it, renames it over the target and then syncs the directory. readPrivateFile
 * opens the file, checks the open descriptor with fstat, and reads no more than the size that
 * fstat reported. The first two functions return an empty string on success and one line of text
 * on failure; the reader reports through FileRead.
 */
#include "trust/PrivateFile.h"

#include "trust/Descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace trust {

namespace {

QString systemError(int error)
{
    // strerror's text is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so this loops until every byte is written. EINTR
    // retries; a write of zero bytes or any other error gives false.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

QString makePrivateDirectory(const QString& path)
{
    // cleanPath drops doubled slashes, "." parts and a trailing slash, so "/a//b/" becomes "/a/b"
    // and every part after the first is a real name.
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty()) {
        return QStringLiteral("no directory was named");
    }
    QString sofar;
    const QStringList parts = clean.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // For "/srv/x" the parts are "", "srv" and "x", so sofar becomes "", "/srv" and "/srv/x";
        // the empty first prefix is the root and is skipped.
        sofar += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (sofar.isEmpty()) {
            continue; // the root of an absolute path
        }
        const QByteArray native = QFile::encodeName(sofar);
        // EEXIST passes even when the existing entry is a file; the isDir check after the loop
        // catches that case. Existing directories keep their mode.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        return QStringLiteral("cannot make the directory %1: %2").arg(sofar, systemError(errno));
    }
    if (!QFileInfo(clean).isDir()) {
        return QStringLiteral("%1 is not a directory").arg(clean);
    }
    return {};
}

QString writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    // The temporary file is a hidden sibling ".name.XXXXXX" in the same directory, so the rename
    // stays on one file system; mkostemp rewrites the six X's in pattern in place.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp makes the file 0600 from the start, whatever the umask.
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return QStringLiteral("cannot write in %1: %2")
            .arg(info.absolutePath(), systemError(errno));
    }
    // pattern now holds the name mkostemp chose, and that name is what is unlinked or renamed
    // below.
    const QByteArray temporary = pattern;
    const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // errno is saved before close runs, so the message names the write or fsync error rather than
    // one from close.
    const int writeError = errno;
    // A failed close counts as a failed write. On any failure the temporary file is removed and
    // path is left untouched.
    if (!fd.close() || !written) {
        ::unlink(temporary.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, systemError(writeError));
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, systemError(renameError));
    }
    // The rename itself reaches the disk with the directory's entry.
    Descriptor directory(
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_CLOEXEC));
    // Syncing the directory is best effort: if it cannot be opened or synced, the function still
    // reports success.
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return {};
}

FileRead readPrivateFile(const QString& path, qint64 maxBytes)
{
    FileRead result;
    Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // A missing file is no error; result keeps its default Missing outcome.
        if (errno == ENOENT) {
            return result;
        }
        result.outcome = FileRead::Outcome::Refused;
        result.reason = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
        return result;
    }
    // Every early return from here on is Refused. The checks use fstat on the open descriptor, so
    // they judge the very file that is then read.
    result.outcome = FileRead::Outcome::Refused;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.reason = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.reason = QStringLiteral("%1 is not a regular file").arg(path);
        return result;
    }
    if (st.st_uid != ::geteuid()) {
        result.reason = QStringLiteral("%1 belongs to another user").arg(path);
        return result;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        result.reason = QStringLiteral("%1 can be changed by other users").arg(path);
        return result;
    }
    // The size is checked before anything is allocated for the file.
    if (st.st_size > maxBytes) {
        result.reason = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return result;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.reason = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
            return result;
        }
        if (n == 0) {
            break; // shrank meanwhile: what is there is the file
        }
        got += n;
    }
    // The loop stops at the size fstat reported, so bytes added later are not read, and a file
    // that shrank gives its shorter contents.
    bytes.truncate(got);
    result.outcome = FileRead::Outcome::Read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace trust
