// The operator's remembered answers: what a file says, what a damaged one is, and how an
// answer is written without losing the others.
#include "trust/TrustStore.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using rows::PrintTo;
using trust::Answer;
using trust::Entry;
using trust::ServerKey;
using trust::TrustStore;

// 32 bytes 00, 01, … 1F, as the file writes them.
const QByteArray kDigest = [] {
    // The digest holds the bytes 0, 1, … 31 in order.
    QByteArray d;
    for (int i = 0; i < 32; ++i)
        d += char(i);
    return d;
}();
// Upper-case hex joined by colons, e.g. "00:01:02:…:1F", the form the file uses.
const QString kFingerprint = QString::fromLatin1(kDigest.toHex(':').toUpper());

// Keeps the permission and special bits only, so results compare against octal modes such as 0600;
// a path that does not exist gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Creates the missing parent directories, then sets the permissions after writing; a failed ASSERT
// returns from this helper only, not from the test.
void write(const QString& path, const QByteArray& bytes,
           QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

// A file that cannot be opened reads as empty.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own temporary directory. The file sits two levels below it, so remember has
// to create the directories itself.
class Store : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }
    QString path() const
    {
        return m_home.filePath(QStringLiteral("cfg/logshrink/trusted-servers"));
    }
    QTemporaryDir m_home;
};

// One file text, the entries it must load, and whether the load counts as damaged.
struct FileCase {
    const char* name;
    QByteArray text;
    std::vector<Entry> entries;
    const char* damage; // nullptr: sound; else a part of the reason
};

class Reading : public Store, public testing::WithParamInterface<FileCase> {};

TEST_P(Reading, TakesASoundFileAndIgnoresADamagedOneWhole)
{
    write(path(), GetParam().text);
    const TrustStore::Loaded loaded = TrustStore(path()).load();
    EXPECT_EQ(loaded.entries, GetParam().entries);
    EXPECT_EQ(loaded.damaged, GetParam().damage != nullptr);
    if (GetParam().damage) {
        EXPECT_TRUE(loaded.reason.contains(QString::fromUtf8(GetParam().damage)))
            << loaded.reason.toStdString();
        EXPECT_TRUE(loaded.reason.contains(path())) << "the reason names the file";
    }
}

// The complete answer for the digest, as it follows "HOST,PORT".
const QByteArray kSha = "sha256 " + kFingerprint.toLatin1();
// Lines may use spaces or tabs, end in CRLF, and carry comments or indentation; any line that
// breaks a rule marks the whole file damaged, and its reason names the line.
const FileCase kFiles[] = {
    {"Empty", "", {}, nullptr},
    {"CommentsAndBlankLines",
     "# trusted\n\n   \n\t# indented comment\r\ndb1,1433 " + kSha + "\r\n",
     {{{QStringLiteral("db1"), 1433}, Answer::certificate(kDigest)}},
     nullptr},
    {"BothKinds",
     "db1,1433  " + kSha + "\nLEGACY,1500\tplain-text-allowed\n[::1],1433 plain-text-allowed",
     {{{QStringLiteral("db1"), 1433}, Answer::certificate(kDigest)},
      {{QStringLiteral("LEGACY"), 1500}, Answer::plainTextAllowed()},
      {{QStringLiteral("[::1]"), 1433}, Answer::plainTextAllowed()}},
     nullptr},
    {"LowerCaseFingerprint",
     "db1,1433 sha256 " + kFingerprint.toLower().toLatin1() + "\n",
     {{{QStringLiteral("db1"), 1433}, Answer::certificate(kDigest)}},
     nullptr},
    {"ShortFingerprint", "db1,1433 sha256 AB:CD\n", {}, "line 1: its fingerprint"},
    {"FingerprintWithoutColons",
     "db1,1433 sha256 " + kDigest.toHex() + "\n",
     {},
     "line 1: its fingerprint"},
    {"FingerprintWithSign",
     "db1,1433 sha256 +" + kFingerprint.toLatin1().mid(1) + "\n",
     {},
     "line 1: its fingerprint"},
    {"UnknownAnswer", "# ok\ndb1,1433 trusted\n", {}, "line 2: it says neither"},
    {"AnswerWithMore", "db1,1433 plain-text-allowed yes\n", {}, "line 1: it says neither"},
    {"NoPort", "db1 plain-text-allowed\n", {}, "line 1: it does not start with HOST,PORT"},
    {"PortZero", "db1,0 plain-text-allowed\n", {}, "line 1"},
    {"PortTooLarge", "db1,65536 plain-text-allowed\n", {}, "line 1"},
    {"PortWithSign", "db1,+1433 plain-text-allowed\n", {}, "line 1"},
    // One damaged line costs every answer: the sound lines before it are not taken either.
    {"GoodLinesThenABadOne", "db1,1433 plain-text-allowed\ndb2 1433\n", {}, "line 2"},
    {"SameServerTwiceInAnotherCase",
     "db1,1433 plain-text-allowed\nDB1,1433 " + kSha + "\n",
     {},
     "line 2: DB1,1433 is listed twice"},
    {"NotText", QByteArray("db1,1433 plain-text-allowed\n\0", 29), {}, "is not a text file"},
};

INSTANTIATE_TEST_SUITE_P(Trust, Reading, testing::ValuesIn(kFiles), rows::name);

TEST_F(Store, MissingFileIsNoAnswersAndNoDamage)
{
    const TrustStore::Loaded loaded = TrustStore(path()).load();
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_FALSE(loaded.damaged);
    EXPECT_FALSE(QFileInfo::exists(path())) << "reading writes nothing";
}

// Three cases are checked in turn: a directory in the file's place, a FIFO, and a file that others
// may write.
TEST_F(Store, FileThatIsNotPlainlyTheOperatorsIsDamaged)
{
    QDir().mkpath(path()); // a directory where the file belongs
    EXPECT_TRUE(TrustStore(path()).load().damaged);
    QDir().rmdir(path());

    // A FIFO would block a reader that opens it as a file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    const TrustStore::Loaded fifo = TrustStore(path()).load();
    EXPECT_TRUE(fifo.damaged);
    EXPECT_TRUE(fifo.reason.contains(u"not a regular file")) << fifo.reason.toStdString();
    QFile::remove(path());

    // Anyone who can write it could make the program trust their certificate.
    write(path(), "db1,1433 plain-text-allowed\n",
          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    const TrustStore::Loaded shared = TrustStore(path()).load();
    EXPECT_TRUE(shared.damaged);
    EXPECT_TRUE(shared.entries.empty());
    EXPECT_TRUE(shared.reason.contains(u"other users")) << shared.reason.toStdString();
}

// The host is stored as spelt, "Db1.Example", and found in another case; the same host on another
// port is not found. Hidden files are listed too, so a leftover temporary file would show up.
TEST_F(Store, RememberMakesAPrivateDirectoryAndFile)
{
    const TrustStore store(path());
    ASSERT_EQ(store.remember({QStringLiteral("Db1.Example"), 1433}, Answer::certificate(kDigest)),
              QString());
    EXPECT_EQ(modeOf(QFileInfo(path()).absolutePath()), 0700);
    EXPECT_EQ(modeOf(path()), 0600);
    // The expected text starts with a newline, so something precedes the new line; only the last
    // line is pinned.
    EXPECT_TRUE(
        read(path()).endsWith("\nDb1.Example,1433 sha256 " + kFingerprint.toLatin1() + "\n"));
    EXPECT_EQ(store.find({QStringLiteral("db1.example"), 1433}), Answer::certificate(kDigest));
    EXPECT_EQ(store.find({QStringLiteral("db1.example"), 1434}), std::nullopt);
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("trusted-servers")})
        << "no temporary file is left";
}

// The "DB2,1433" line is matched regardless of case and rewritten in place with the new spelling
// and digest, while the comments, the blank line and db2,1500 stay as they were.
TEST_F(Store, RememberReplacesOnlyThatServersLineAndKeepsTheRest)
{
    write(path(), "# mine\ndb1,1433 plain-text-allowed\n\n# the old one\nDB2,1433 " + kSha +
                      "\ndb2,1500 plain-text-allowed\n");
    // Thirty-two bytes of 0x7F, written as "7F:7F:…:7F".
    const QByteArray other(32, '\x7f');
    ASSERT_EQ(
        TrustStore(path()).remember({QStringLiteral("db2"), 1433}, Answer::certificate(other)),
        QString());
    EXPECT_EQ(read(path()),
              "# mine\ndb1,1433 plain-text-allowed\n\n# the old one\ndb2,1433 sha256 " +
                  other.toHex(':').toUpper() + "\ndb2,1500 plain-text-allowed\n");
}

// The file is damaged twice over, by "garbage" and by group write; remember replaces it with only
// the new answer and restores mode 0600.
TEST_F(Store, RememberStartsAfreshOverADamagedFile)
{
    write(path(), "# notes\ndb1,1433 plain-text-allowed\ngarbage\n",
          QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup);
    ASSERT_EQ(
        TrustStore(path()).remember({QStringLiteral("db3"), 1433}, Answer::plainTextAllowed()),
        QString());
    const TrustStore::Loaded loaded = TrustStore(path()).load();
    EXPECT_FALSE(loaded.damaged) << loaded.reason.toStdString();
    EXPECT_EQ(loaded.entries,
              (std::vector<Entry>{{{QStringLiteral("db3"), 1433}, Answer::plainTextAllowed()}}));
    EXPECT_EQ(modeOf(path()), 0600);
}

// A space or '#' in the host, port 0 and a five-byte digest are each refused with a reason, and
// the file's bytes stay untouched.
TEST_F(Store, RememberRefusesWhatCannotBeALineAndLeavesTheFile)
{
    write(path(), "db1,1433 plain-text-allowed\n");
    const TrustStore store(path());
    EXPECT_NE(store.remember({QStringLiteral("db 2"), 1433}, Answer::plainTextAllowed()),
              QString());
    EXPECT_NE(store.remember({QStringLiteral("db2#x"), 1433}, Answer::plainTextAllowed()),
              QString());
    EXPECT_NE(store.remember({QStringLiteral("db2"), 0}, Answer::plainTextAllowed()), QString());
    EXPECT_NE(store.remember({QStringLiteral("db2"), 1433}, Answer::certificate("short")),
              QString());
    EXPECT_EQ(read(path()), "db1,1433 plain-text-allowed\n");
}

struct PathCase {
    const char* name;
    const char* xdgConfigHome; // nullptr: unset
    const char* expected;      // under HOME
};

class DefaultPath : public testing::TestWithParam<PathCase> {};

TEST_P(DefaultPath, FollowsTheXdgRules)
{
    // These calls change the process environment, so the values stay set after the test.
    qputenv("HOME", "/home/op");
    if (GetParam().xdgConfigHome)
        qputenv("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TrustStore::defaultPath(), QString::fromUtf8(GetParam().expected));
}

// An empty or relative XDG_CONFIG_HOME falls back to HOME/.config, as an unset one does.
INSTANTIATE_TEST_SUITE_P(
    Trust, DefaultPath,
    testing::Values(PathCase{"Set", "/srv/cfg", "/srv/cfg/logshrink/trusted-servers"},
                    PathCase{"Unset", nullptr, "/home/op/.config/logshrink/trusted-servers"},
                    PathCase{"Empty", "", "/home/op/.config/logshrink/trusted-servers"},
                    PathCase{"Relative", "cfg", "/home/op/.config/logshrink/trusted-servers"}),
    rows::name);

} // namespace
