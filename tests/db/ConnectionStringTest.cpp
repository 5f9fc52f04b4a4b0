// How the connection string of the window becomes the driver's connection.
#include "db/ConnectionString.h"

#include "db/Connection.h"
#include "rows/RowName.h"
#include "workflow/Login.h"

#include <gtest/gtest.h>

using namespace db;

namespace {

using rows::PrintTo;

// One parsing case: the string to parse, the key to look up and the value it must yield. name is
// read by rows::name when the suite is instantiated.
struct ParseCase {
    const char* name;
    QString text;
    // The key is looked up as written here, which may differ in case or spelling from the key
    // inside text.
    QString key;
    // Compared with EXPECT_EQ, so a QString() here must match an empty value.
    QString expected;
};

class Parsing : public testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, ReadsValuesAsSuchStringsAreRead)
{
    const ConnectionString parsed = ConnectionString::parse(GetParam().text);
    // The assertion ends the case before the dereference below when the key was not found at all.
    ASSERT_TRUE(parsed.value(GetParam().key).has_value());
    EXPECT_EQ(*parsed.value(GetParam().key), GetParam().expected);
}

// Each row pins one rule. An empty value exists and is empty, keys match in any case, and UID
// answers for User ID. Unquoted values lose the blanks around them. Inside quotes a doubled quote
// stands for one quote and a semicolon is kept, and so are blanks. The later of two equal keys
// wins, and a key ending the string with nothing after = still has a value.
INSTANTIATE_TEST_SUITE_P(
    Db, Parsing,
    testing::Values(ParseCase{"empty_password",
                              QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa"),
                              QStringLiteral("Password"), QString()},
                    ParseCase{"keys_ignore_case", QStringLiteral("user id=sa"),
                              QStringLiteral("User ID"), QStringLiteral("sa")},
                    ParseCase{"synonym", QStringLiteral("UID=sa"), QStringLiteral("User ID"),
                              QStringLiteral("sa")},
                    ParseCase{"unquoted_trimmed", QStringLiteral("Data Source= host ;"),
                              QStringLiteral("Data Source"), QStringLiteral("host")},
                    ParseCase{"double_quoted", QStringLiteral("Password=\"a;b\"\"c\";User ID=sa"),
                              QStringLiteral("Password"), QStringLiteral("a;b\"c")},
                    ParseCase{"single_quoted", QStringLiteral("Password='it''s';"),
                              QStringLiteral("Password"), QStringLiteral("it's")},
                    ParseCase{"quoted_blanks_kept", QStringLiteral("Password=\"  pw  \""),
                              QStringLiteral("Password"), QStringLiteral("  pw  ")},
                    ParseCase{"later_key_wins", QStringLiteral("User ID=a;User ID=b"),
                              QStringLiteral("User ID"), QStringLiteral("b")},
                    ParseCase{"empty_last_value", QStringLiteral("Data Source="),
                              QStringLiteral("Data Source"), QString()}),
    rows::name);

TEST(Parsing, RejectsMalformedStrings)
{
    // An unclosed quote, text after a closing quote before the semicolon, and a part with no = are
    // each refused with Error.
    EXPECT_THROW(ConnectionString::parse(QStringLiteral("Password=\"open")), Error);
    EXPECT_THROW(ConnectionString::parse(QStringLiteral("Password=\"a\"b;")), Error);
    EXPECT_THROW(ConnectionString::parse(QStringLiteral("novalue")), Error);
}

// Every value the window can put into the string comes back out exactly as typed.
TEST(Parsing, RoundTripsEveryLoginValueTheWindowWrites)
{
    // The values include an injected key after a semicolon, blanks at both ends, double and single
    // quotes, a lone quote, non-ASCII text and the empty string.
    const QString values[] = {QStringLiteral("plain"),       QStringLiteral("a;Data Source=evil"),
                              QStringLiteral(" both ends "), QStringLiteral("\"quoted\""),
                              QStringLiteral("it's"),        QStringLiteral("'"),
                              QStringLiteral("密码;x"),      QString()};
    for (const QString& value : values) {
        // Each value goes in as both the login and the password, so one pass checks the quoting of
        // both fields.
        const ConnectionString parsed = ConnectionString::parse(
            workflow::connectionString(QStringLiteral("srv"), value, value));
        EXPECT_EQ(parsed.valueOr(QStringLiteral("Password")), value) << value.toStdString();
        EXPECT_EQ(parsed.valueOr(QStringLiteral("User ID")), value) << value.toStdString();
        // Data Source must stay srv, which shows that no semicolon inside a value started a new
        // key.
        EXPECT_EQ(parsed.valueOr(QStringLiteral("Data Source")), QStringLiteral("srv"));
    }
}

// The names of this machine, by which a certificate is also judged; an address is not one.
TEST(Parsing, TellsThisMachineByItsNames)
{
    // Every spelling of this machine counts, also with a tcp: prefix, a port or an instance. The
    // loopback address and other hosts do not.
    for (const char* typed :
         {"(local)", ".", "LOCALHOST", "tcp:(local),1434", "(local)\\SQLEXPRESS"}) {
        EXPECT_TRUE(ServerAddress::parse(QString::fromUtf8(typed)).thisMachine) << typed;
    }
    for (const char* typed : {"127.0.0.1", "db01", "db01\\SQLEXPRESS"}) {
        EXPECT_FALSE(ServerAddress::parse(QString::fromUtf8(typed)).thisMachine) << typed;
    }
}

struct AddressCase {
    const char* name;
    QString dataSource;
    QString host;
    int port; // 0: none (the instance is resolved by the driver)
    QString instance;
};

class Addresses : public testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, FollowHowOperatorsNameServers)
{
    const ServerAddress address = ServerAddress::parse(GetParam().dataSource);
    EXPECT_EQ(address.host, GetParam().host);
    // value_or(0) lets a case without a port write 0.
    EXPECT_EQ(address.port.value_or(0), GetParam().port);
    EXPECT_EQ(address.instance, GetParam().instance);
}

// The local names and localhost become 127.0.0.1. A host with no port gets 1433, ",n" sets the
// port and tcp: is dropped. An instance leaves the port empty, and an empty Data Source gives an
// empty host with port 1433.
INSTANTIATE_TEST_SUITE_P(
    Db, Addresses,
    testing::Values(
        AddressCase{"local", QStringLiteral("(local)"), QStringLiteral("127.0.0.1"), 1433, {}},
        AddressCase{
            "LOCAL_upper", QStringLiteral("(LOCAL)"), QStringLiteral("127.0.0.1"), 1433, {}},
        AddressCase{"dot", QStringLiteral("."), QStringLiteral("127.0.0.1"), 1433, {}},
        AddressCase{
            "localhost", QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), 1433, {}},
        AddressCase{"host", QStringLiteral("dbhost"), QStringLiteral("dbhost"), 1433, {}},
        AddressCase{"host_port", QStringLiteral("dbhost,1500"), QStringLiteral("dbhost"), 1500, {}},
        AddressCase{"tcp_host_port",
                    QStringLiteral("tcp:10.1.2.3,1501"),
                    QStringLiteral("10.1.2.3"),
                    1501,
                    {}},
        AddressCase{
            "local_port", QStringLiteral("(local),2000"), QStringLiteral("127.0.0.1"), 2000, {}},
        AddressCase{"instance", QStringLiteral("dbhost\\SQLEXPRESS"), QStringLiteral("dbhost"), 0,
                    QStringLiteral("SQLEXPRESS")},
        AddressCase{"local_instance", QStringLiteral("(local)\\INST"), QStringLiteral("127.0.0.1"),
                    0, QStringLiteral("INST")},
        AddressCase{"empty", QString(), QString(), 1433, {}}),
    rows::name);

TEST(Addresses, RejectAPortThatIsNoNumber)
{
    // Both a port that is not a number and one above the TCP range of 65535 are refused.
    EXPECT_THROW(ServerAddress::parse(QStringLiteral("host,abc")), Error);
    EXPECT_THROW(ServerAddress::parse(QStringLiteral("host,70000")), Error);
}

TEST(DriverString, CarriesTheLoginVerbatim)
{
    EXPECT_EQ(odbcConnectionString(workflow::connectionString(
                  QStringLiteral("(local)"), QStringLiteral("sa"), QStringLiteral("p;w}x"))),
              QStringLiteral("DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={sa};PWD={p;w}x};"
                             "DATABASE={Master};ClientCharset=UTF-8;APP=logshrink;"
                             "Encryption=request;"));
}

struct SectionCase {
    const char* name;
    QString dataSource;
    QString expected;
};

class DriverSection : public testing::TestWithParam<SectionCase> {};

// The section pins where the server is and how the session is encrypted; a SERVER, PORT or
// Encryption key left beside it would override the section (or, for SERVER, be refused), so
// the string names the section alone whatever the Data Source says.
TEST_P(DriverSection, NamesTheSectionInPlaceOfTheServer)
{
    // The three cases differ only in Data Source and must all yield one identical string with
    // SERVERNAME and no SERVER, PORT or Encryption key.
    EXPECT_EQ(
        odbcConnectionString(workflow::connectionString(GetParam().dataSource, QStringLiteral("sa"),
                                                        QStringLiteral("pw")),
                             QStringLiteral("logshrink2")),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Db, DriverSection,
    testing::Values(
        SectionCase{"default_instance", QStringLiteral("(local)"),
                    QStringLiteral("DRIVER={FreeTDS};SERVERNAME={logshrink2};UID={sa};PWD={pw};"
                                   "DATABASE={Master};ClientCharset=UTF-8;APP=logshrink;")},
        SectionCase{"host_and_port", QStringLiteral("dbhost,1500"),
                    QStringLiteral("DRIVER={FreeTDS};SERVERNAME={logshrink2};UID={sa};PWD={pw};"
                                   "DATABASE={Master};ClientCharset=UTF-8;APP=logshrink;")},
        SectionCase{"named_instance", QStringLiteral("dbhost\\SQLEXPRESS"),
                    QStringLiteral("DRIVER={FreeTDS};SERVERNAME={logshrink2};UID={sa};PWD={pw};"
                                   "DATABASE={Master};ClientCharset=UTF-8;APP=logshrink;")}),
    rows::name);

TEST(DriverString, RefusesWhatTheDriverCannotTake)
{
    // A string that names the MSDASQL provider is refused outright.
    EXPECT_THROW(odbcConnectionString(QStringLiteral("Provider=MSDASQL;Data Source=x")), Error);
    try {
        // A password holding "};" must be refused with an error that names the password, whereas
        // p;w}x above is accepted. FAIL marks a run where no exception came.
        odbcConnectionString(workflow::connectionString(QStringLiteral("x"), QStringLiteral("sa"),
                                                        QStringLiteral("a};b")));
        FAIL() << "a password holding \"};\" was handed to the driver";
    } catch (const Error& error) {
        EXPECT_NE(error.text().indexOf(QStringLiteral("password")), -1) << error.what();
    }
}

} // namespace
