// The running server through two more drivers from Debian, each with its own token parser: pytds,
// the Python driver (python3-tds), and go-mssqldb, the Go driver. They log in, in plain and in
// TLS, to the generations administrators meet today and run the statements the tool sends,
// taken from the tool's own workflow. pytds also speaks TDS 7.1 to SQL Server 2000, asking for
// it as 2000 itself first spoke it (0x71000000). Both drivers need SQL Server 2005 or later for
// the version they ask for by default (go-mssqldb cannot be told another), so 2000 is met by
// pytds at 7.1 only.

#include "ForeignClients.h"
#include "rows/RowName.h"
#include "testserver/TestServer.h"
#include "wire/Tls.h"
#include "workflow/Batches.h"
#include "workflow/Plan.h"
#include "workflow/Quoting.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using nlohmann::json;

namespace {

using rows::PrintTo;

enum class Driver { Pytds, GoMssqldb };

json run(Driver driver, const json& job)
{
    return driver == Driver::Pytds ? clients::runPytds(job) : clients::runGoMssqldb(job);
}

json job(const TestServer& server, const std::vector<std::string>& steps)
{
    return {{"port", server.port()}, {"user", "sa"}, {"password", ""}, {"steps", steps}};
}

// The informational messages of a step, as text: go-mssqldb gives nothing more.
std::vector<std::string> infoTexts(Driver driver, const json& step)
{
    std::vector<std::string> out;
    if (driver == Driver::GoMssqldb) {
        for (const json& m : step.value("infos", json::array()))
            out.push_back(m.get<std::string>());
        return out;
    }
    for (const json& m : step.value("messages", json::array()))
        if (m["class"] == 0)
            out.push_back(m["message"].get<std::string>());
    return out;
}

// A certificate for 127.0.0.1, which pytds checks the name of, in files for the server and the
// client; the files go with the object.
class Certificate {
public:
    Certificate()
        : m_dir(std::filesystem::temp_directory_path() /
                ("tds-drivers-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        const auto identity = testserver::TlsIdentity::selfSigned("127.0.0.1");
        std::ofstream(certificate()) << identity.certificatePem;
        std::ofstream(key()) << identity.keyPem;
    }
    ~Certificate() { std::filesystem::remove_all(m_dir); }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    std::string certificate() const { return (m_dir / "cert.pem").string(); }
    std::string key() const { return (m_dir / "key.pem").string(); }
    std::vector<std::string> serverArgs() const
    {
        return {"--certificate", certificate(), "--key", key()};
    }

private:
    std::filesystem::path m_dir;
};

struct LoginCase {
    const char* name;
    Driver driver;
    const char* catalogue; // a shipped one
    const char* version;
    const char* tls; // what the client asks for, and what the batch log then reads
};

const LoginCase kLogins[] = {
    {"PytdsSql2016Plain", Driver::Pytds, "2016", "13.0.5026.0", "none"},
    {"PytdsSql2016TlsLogin", Driver::Pytds, "2016", "13.0.5026.0", "login"},
    {"PytdsSql2016TlsSession", Driver::Pytds, "2016", "13.0.5026.0", "session"},
    {"PytdsSql2022Plain", Driver::Pytds, "2022", "16.0.4085.2", "none"},
    {"PytdsSql2022TlsLogin", Driver::Pytds, "2022", "16.0.4085.2", "login"},
    {"PytdsSql2022TlsSession", Driver::Pytds, "2022", "16.0.4085.2", "session"},
    {"GoMssqldbSql2016Plain", Driver::GoMssqldb, "2016", "13.0.5026.0", "none"},
    {"GoMssqldbSql2016TlsLogin", Driver::GoMssqldb, "2016", "13.0.5026.0", "login"},
    {"GoMssqldbSql2016TlsSession", Driver::GoMssqldb, "2016", "13.0.5026.0", "session"},
    {"GoMssqldbSql2022Plain", Driver::GoMssqldb, "2022", "16.0.4085.2", "none"},
    {"GoMssqldbSql2022TlsLogin", Driver::GoMssqldb, "2022", "16.0.4085.2", "login"},
    {"GoMssqldbSql2022TlsSession", Driver::GoMssqldb, "2022", "16.0.4085.2", "session"},
};

} // namespace

class DriverLogin : public testing::TestWithParam<LoginCase> {};

// Both verify the server's certificate against the one it was given.
TEST_P(DriverLogin, InPlainOrInTlsAsAsked)
{
    const LoginCase& c = GetParam();
    const Certificate certificate;
    TestServer server(TestServer::catalogue(c.catalogue), 0, certificate.serverArgs());
    json j = job(server, {"SELECT SERVERPROPERTY('ProductVersion'), DB_NAME()"});
    j["tls"] = c.tls;
    j["caFile"] = certificate.certificate();
    const json out = run(c.driver, j);

    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    if (c.driver == Driver::Pytds) {
        EXPECT_EQ(out["login"]["tdsVersion"], "0x74000004");
    }
    ASSERT_EQ(out["steps"].size(), 1u) << out.dump();
    EXPECT_EQ(out["steps"][0]["results"],
              json::array({{{"columns", {"", ""}},
                            {"rows", json::array({json::array({c.version, "master"})})}}}))
        << out.dump();
    const auto logins = server.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["tls"], c.tls);
    EXPECT_EQ(server.batches().size(), 1u) << "the driver sends no batch of its own";
    EXPECT_EQ(server.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Clients, DriverLogin, testing::ValuesIn(kLogins), rows::name);

namespace {

struct StatementsCase {
    const char* name;
    Driver driver;
    const char* catalogue;
};

const StatementsCase kStatements[] = {
    {"PytdsSql2016", Driver::Pytds, "2016"},
    {"PytdsSql2022", Driver::Pytds, "2022"},
    {"GoMssqldbSql2016", Driver::GoMssqldb, "2016"},
    {"GoMssqldbSql2022", Driver::GoMssqldb, "2022"},
};

std::string text(const QString& s)
{
    return s.toStdString();
}

std::string trimmed(const json& value)
{
    return text(workflow::withoutOuterControls(QString::fromStdString(value.get<std::string>())));
}

} // namespace

class DriverStatements : public testing::TestWithParam<StatementsCase> {};

// The statements of a shrink of a FULL database from 2012 on: list, files, state, the shrink
// batch that switches to SIMPLE and back, the model read back; then an error, after which the
// connection works on.
TEST_P(DriverStatements, OfTheToolGiveTheirRowsMessagesAndErrors)
{
    const StatementsCase& c = GetParam();
    TestServer server(TestServer::catalogue(c.catalogue));
    const workflow::ShrinkPlan plan = workflow::planShrink(
        {QStringLiteral("pubs"), QStringLiteral("pubs_log"), QStringLiteral("1")},
        {QStringLiteral("FULL"), false});
    ASSERT_EQ(plan.kind, workflow::ShrinkCase::SwitchAndBack);
    const std::vector<std::string> sent = {
        text(workflow::databaseListQuery()),
        text(workflow::logFileQuery(QStringLiteral("pubs"))),
        text(workflow::databaseStateQuery(QStringLiteral("pubs"), workflow::ServerKind::Sql2012On)),
        text(plan.batch),
        text(workflow::recoveryModelQuery(QStringLiteral("pubs"))),
        "SELECT name FROM nosuch",
        "SELECT DB_NAME()",
    };
    const json out = run(c.driver, job(server, sent));
    ASSERT_EQ(out["login"]["ok"], true) << out.dump();
    const json& steps = out["steps"];
    ASSERT_EQ(steps.size(), sent.size()) << out.dump();
    for (std::size_t i = 0; i + 2 < sent.size(); ++i)
        EXPECT_FALSE(steps[i].contains("error")) << steps[i].dump();

    // The list, names beyond ASCII and with brackets whole.
    const json& names = steps[0]["results"].at(0)["rows"];
    for (const char* name : {"master", "pubs", "销售数据", "Repl[Pub]", "O'Brien"})
        EXPECT_NE(std::find(names.begin(), names.end(), json::array({name})), names.end()) << name;

    const json& files = steps[1]["results"].at(0);
    EXPECT_EQ(files["columns"], json::array({"name", "fileid", "filename", "filegroup", "size",
                                             "maxsize", "growth", "usage"}));
    ASSERT_EQ(files["rows"].size(), 2u) << files.dump();
    EXPECT_EQ(trimmed(files["rows"][1][0]), "pubs_log");
    EXPECT_EQ(files["rows"][1][3], nullptr) << "a log has no filegroup";
    EXPECT_EQ(trimmed(files["rows"][1][7]), "log only");
    EXPECT_EQ(infoTexts(c.driver, steps[1]),
              std::vector<std::string>{"Changed database context to 'pubs'."});

    // numeric(25,0): pytds gives its digits; go-mssqldb the digits' bytes, which its client
    // writes in hex as it writes every byte string.
    const std::string lsn = "35000000010000001";
    std::string lsnShown = lsn;
    if (c.driver == Driver::GoMssqldb) {
        lsnShown.clear();
        for (const char digit : lsn) {
            lsnShown += "3" + std::string(1, digit);
        }
    }
    EXPECT_EQ(steps[2]["results"],
              json::array({{{"columns", {"recovery_model_desc", "replica_id"}},
                            {"rows", json::array({json::array({"FULL", nullptr})})}},
                           {{"columns", {"mirroring_guid"}}, {"rows", {{nullptr}}}},
                           {{"columns", {"last_log_backup_lsn"}}, {"rows", {{lsnShown}}}}}));

    // The shrink: the DBCC's row set (the log now 1 MB: 128 pages), its 2528, then the reason.
    const json& shrink = steps[3]["results"];
    ASSERT_EQ(shrink.size(), 2u) << steps[3].dump();
    EXPECT_EQ(shrink[0]["rows"].at(0).at(2), 128) << shrink.dump();
    EXPECT_EQ(shrink[1], json({{"columns", {"log_reuse_wait_desc"}}, {"rows", {{"NOTHING"}}}}));
    const auto infos = infoTexts(c.driver, steps[3]);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back().rfind("DBCC execution completed.", 0), 0u) << infos.back();

    EXPECT_EQ(steps[4]["results"],
              json::array({{{"columns", {"recovery_model_desc"}}, {"rows", {{"FULL"}}}}}))
        << "switched back";

    EXPECT_EQ(steps[5]["error"]["number"], 208) << steps[5].dump();
    EXPECT_EQ(steps[5]["error"]["class"], 16);
    EXPECT_EQ(steps[5]["error"]["message"], "Invalid object name 'nosuch'.");
    EXPECT_EQ(steps[6]["results"].at(0)["rows"], json::array({{"pubs"}})) << steps[6].dump();

    EXPECT_EQ(server.batches(), sent) << "the driver sends every batch as it is, and no other";
}

INSTANTIATE_TEST_SUITE_P(Clients, DriverStatements, testing::ValuesIn(kStatements), rows::name);

// pytds told to speak 7.1 asks for 0x71000000, as SQL Server 2000 itself first spoke it, and gets
// 2000's own 7.1; then the tool's statements for 2000: the list, the files, and the shrink batch
// that truncates the log and stops its growth.
TEST(PytdsTds71, AgainstSql2000ListsFilesAndShrinks)
{
    TestServer server(TestServer::catalogue("demo"));
    const QString database = QStringLiteral("销售数据");
    const workflow::ShrinkRequest request{database, QStringLiteral("销售数据_log"),
                                          QStringLiteral("1"), true};
    const std::vector<std::string> sent = {
        text(workflow::databaseListQuery()),
        text(workflow::logFileQuery(database)),
        text(workflow::shrinkBatch(request)),
        text(workflow::logFileQuery(database)),
    };
    json j = job(server, sent);
    j["tdsVersion"] = "7.1";
    const json out = clients::runPytds(j);

    ASSERT_EQ(out["login"]["ok"], true) << out.dump() << server.errorOutput();
    EXPECT_EQ(out["login"]["tdsVersion"], "0x71000001");
    EXPECT_EQ(out["login"]["productVersion"], "0x080007F7") << "8.00.2039";
    const json& steps = out["steps"];
    ASSERT_EQ(steps.size(), sent.size()) << out.dump();
    for (const json& s : steps)
        EXPECT_FALSE(s.contains("error")) << s.dump();

    const json& names = steps[0]["results"].at(0)["rows"];
    EXPECT_EQ(names.size(), 10u) << names.dump();
    EXPECT_NE(std::find(names.begin(), names.end(), json::array({"销售数据"})), names.end());

    const auto logFile = [](const json& step) { return step["results"].at(0)["rows"].at(1); };
    EXPECT_EQ(trimmed(logFile(steps[1])[0]), "销售数据_log");
    EXPECT_EQ(trimmed(logFile(steps[1])[4]), "409600 KB");
    // The truncation, the shrink's row set (1 MB: 128 pages) and its 2528, and sp_dboption's
    // checkpoint of the changed database.
    const json& shrink = steps[2];
    ASSERT_EQ(shrink["results"].size(), 1u) << shrink.dump();
    EXPECT_EQ(shrink["results"][0]["rows"].at(0).at(2), 128) << shrink.dump();
    std::vector<int> numbers;
    for (const json& m : shrink["messages"])
        numbers.push_back(m["number"].get<int>());
    EXPECT_EQ(numbers, (std::vector<int>{5701, 2528, 15443})) << shrink.dump();
    EXPECT_EQ(trimmed(logFile(steps[3])[4]), "1024 KB");

    EXPECT_EQ(server.batches(), sent);
    EXPECT_EQ(server.errorOutput(), "");
}
