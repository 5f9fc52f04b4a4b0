// The SQL Browser asked directly: its answers read defensively, and lookups against the test
// server's Browser and against stand-ins that answer as real Browsers do (or not at all).
// The lookups use UDP 127.0.0.1:1434 and hold its CTest lock (suites named BrowserLookup…).
#include "trust/Browser.h"

#include "rows/RowName.h"
#include "testserver/TestServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using rows::PrintTo;
using trust::BrowserRecord;
using trust::findInstance;
using trust::InstanceLookup;
using trust::parseServerResponse;
using Outcome = InstanceLookup::Outcome;

QByteArray svrResp(const QByteArray& data)
{
    return QByteArray(1, '\x05') + char(data.size() & 0xFF) + char(data.size() >> 8) + data;
}

QByteArray record(const char* instance, const char* transports = "tcp;1433")
{
    return QByteArray("ServerName;DB01;InstanceName;") + instance +
           ";IsClustered;No;Version;16.0.4085.2;" + transports + ";;";
}

struct ResponseCase {
    const char* name;
    QByteArray datagram;
    std::vector<std::pair<QString, int>> instances; // name and TCP port (0: none); empty: none
};

class Response : public testing::TestWithParam<ResponseCase> {};

TEST_P(Response, IsReadDefensively)
{
    QString problem;
    const auto records = parseServerResponse(GetParam().datagram, &problem);
    if (GetParam().instances.empty()) {
        EXPECT_FALSE(records.has_value());
        EXPECT_FALSE(problem.isEmpty());
        return;
    }
    ASSERT_TRUE(records.has_value()) << problem.toStdString();
    std::vector<std::pair<QString, int>> got;
    for (const BrowserRecord& r : *records)
        got.emplace_back(r.instanceName, r.tcpPort.value_or(0));
    EXPECT_EQ(got, GetParam().instances);
}

const ResponseCase kResponses[] = {
    {"OneInstance", svrResp(record("SQLEXPRESS", "tcp;49172")), {{"SQLEXPRESS", 49172}}},
    {"SeveralWithPipes",
     svrResp(record("MSSQLSERVER", "tcp;1433;np;\\\\DB01\\pipe\\sql\\query") +
             record("SQLEXPRESS", "np;\\\\DB01\\pipe\\MSSQL$SQLEXPRESS\\sql\\query;tcp;50001") +
             record("PIPESONLY", "np;\\\\DB01\\pipe\\MSSQL$PIPESONLY\\sql\\query")),
     {{"MSSQLSERVER", 1433}, {"SQLEXPRESS", 50001}, {"PIPESONLY", 0}}},
    {"KeysInAnyCaseAndTrailingNul",
     svrResp(QByteArray("servername;DB01;instancename;A;TCP;1500;;") + '\0'),
     {{"A", 1500}}},
    {"RecordsWithoutTheirSeparator",
     svrResp("ServerName;DB01;InstanceName;A;tcp;1500;ServerName;DB01;InstanceName;B;tcp;1501"),
     {{"A", 1500}, {"B", 1501}}},
    {"BadPortLeavesThatRecordOut",
     svrResp(record("A", "tcp;99999") + record("B", "tcp;x") + record("C", "tcp;1502")),
     {{"C", 1502}}},
    {"CutInTheMiddle", svrResp(record("A") + "ServerName;DB01;InstanceName"), {{"A", 1433}}},
    {"LongerLengthThanDatagram", svrResp(record("A")).chopped(1), {}},
    {"NoInstanceName", svrResp("ServerName;DB01;tcp;1433;;"), {}},
    {"NotAnAnswer", QByteArray("\x04SQLEXPRESS\0", 12), {}},
    {"TooShort", QByteArray("\x05\x01", 2), {}},
    {"EmptyData", svrResp(""), {}},
};

INSTANTIATE_TEST_SUITE_P(Trust, Response, testing::ValuesIn(kResponses), rows::name);

TEST(Browser, RefusesAnInstanceNameNoBrowserCouldTake)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(findInstance(QStringLiteral("127.0.0.1"), QString(33, u'A')).outcome,
              Outcome::Failed);
    EXPECT_EQ(findInstance(QStringLiteral("127.0.0.1"), QString()).outcome, Outcome::Failed);
    EXPECT_EQ(findInstance(QStringLiteral("host.invalid"), QStringLiteral("SQLEXPRESS")).outcome,
              Outcome::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing was waited for";
}

// Answers on UDP 127.0.0.1:1434 as `answer` says (nothing for an empty answer) until it goes;
// counts what it was asked.
class StandInBrowser {
public:
    using Answerer = std::function<QByteArray(const QByteArray& request)>;

    explicit StandInBrowser(Answerer answer) : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(1434);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot take UDP 127.0.0.1:1434");
        m_thread = std::thread([this] { serve(); });
    }
    ~StandInBrowser()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    StandInBrowser(const StandInBrowser&) = delete;
    StandInBrowser& operator=(const StandInBrowser&) = delete;

    std::vector<QByteArray> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        // Bounded: a test lasts seconds, and at most a few hundred datagrams are answered.
        for (int served = 0; !m_stop && served < 256;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[2048];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                continue;
            ++served;
            const QByteArray request(buffer, n);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const QByteArray answer = m_answer(request);
            if (!answer.isEmpty())
                ::sendto(m_fd, answer.constData(), size_t(answer.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    Answerer m_answer;
    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_requests;
    std::thread m_thread;
};

const QByteArray kAskExpress = QByteArray("\x04SQLEXPRESS\0", 12);
const QByteArray kList = QByteArray("\x03", 1);

nlohmann::json namedInstance(const std::string& instance)
{
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("2022"));
    catalogue["instance"] = instance;
    return catalogue;
}

// Through every address of the name: localhost is ::1 as well, where nothing answers.
TEST(BrowserLookup, FindsTheTestServersInstanceInAnyCase)
{
    TestServer server(namedInstance("SQLEXPRESS").dump(), 0, {"--browser"});
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const InstanceLookup lookup =
            findInstance(QString::fromLatin1(host), QStringLiteral("sqlexpress"), 300ms);
        EXPECT_EQ(lookup.outcome, Outcome::Found) << host << ": " << lookup.reason.toStdString();
        EXPECT_EQ(lookup.port, server.port()) << host;
    }
    const auto asked = server.browserRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["browser"], "CLNT_UCAST_INST");
    EXPECT_EQ(asked[0]["instance"], "sqlexpress");
}

// The test server's Browser, as a real one, does not answer for an instance it does not know;
// the list it gives then names the instances there are.
TEST(BrowserLookup, UnknownInstanceIsToldWithTheInstancesThereAre)
{
    TestServer server(namedInstance("SQLEXPRESS").dump(), 0, {"--browser"});
    const auto start = std::chrono::steady_clock::now();
    const InstanceLookup lookup =
        findInstance(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRES"), 200ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(lookup.outcome, Outcome::Unknown);
    EXPECT_EQ(lookup.instances, QStringList{QStringLiteral("SQLEXPRESS")});
    EXPECT_TRUE(lookup.reason.contains(u"SQLEXPRESS")) << lookup.reason.toStdString();
    EXPECT_GE(took, 400ms) << "both tries waited";
    EXPECT_LT(took, 600ms) << "the list came at once";
    std::vector<std::string> asked;
    for (const auto& entry : server.browserRequests())
        asked.push_back(entry["browser"]);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"CLNT_UCAST_INST", "CLNT_UCAST_INST", "CLNT_UCAST_EX"}));
}

TEST(BrowserLookup, NothingListeningIsNoAnswerAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    const InstanceLookup lookup =
        findInstance(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRESS"));
    EXPECT_EQ(lookup.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(lookup.reason.contains(u"refused")) << lookup.reason.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

// The default times: two tries and the list, a second each, all unanswered.
TEST(BrowserLookup, SilentBrowserIsNoAnswerWithinThreeSeconds)
{
    StandInBrowser silent([](const QByteArray&) { return QByteArray(); });
    const auto start = std::chrono::steady_clock::now();
    const InstanceLookup lookup =
        findInstance(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRESS"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(lookup.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(lookup.reason.contains(u"did not answer")) << lookup.reason.toStdString();
    EXPECT_GE(took, 2900ms);
    EXPECT_LE(took, 3100ms);
    EXPECT_EQ(silent.requests(), (std::vector<QByteArray>{kAskExpress, kAskExpress, kList}));
}

struct StandInCase {
    const char* name;
    QByteArray toInstance; // the answer to CLNT_UCAST_INST; empty: none
    QByteArray toList;     // the answer to CLNT_UCAST_EX; empty: none
    Outcome outcome;
    int port;
    QStringList instances;
};

class BrowserLookupStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(BrowserLookupStandIn, AnswersAsTheBrowserSays)
{
    const StandInCase& c = GetParam();
    StandInBrowser browser([&c](const QByteArray& request) {
        return request.startsWith('\x04') ? c.toInstance : c.toList;
    });
    const InstanceLookup lookup =
        findInstance(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRESS"), 200ms);
    EXPECT_EQ(lookup.outcome, c.outcome) << lookup.reason.toStdString();
    EXPECT_EQ(lookup.port, c.port);
    EXPECT_EQ(lookup.instances, c.instances);
    EXPECT_EQ(lookup.outcome == Outcome::Found, lookup.reason.isEmpty());
}

const StandInCase kStandIns[] = {
    {"AnswerAmongSeveral",
     svrResp(record("MSSQLSERVER") + record("SQLExpress", "tcp;50001")),
     {},
     Outcome::Found,
     50001,
     {QStringLiteral("MSSQLSERVER"), QStringLiteral("SQLExpress")}},
    {"NamedPipesOnly",
     svrResp(record("SQLEXPRESS", "np;\\\\DB01\\pipe\\MSSQL$SQLEXPRESS\\sql\\query")),
     {},
     Outcome::NoTcp,
     0,
     {QStringLiteral("SQLEXPRESS")}},
    {"SilentForTheInstanceListsOthers",
     {},
     svrResp(record("MSSQLSERVER") + record("SQL2019", "tcp;50002")),
     Outcome::Unknown,
     0,
     {QStringLiteral("MSSQLSERVER"), QStringLiteral("SQL2019")}},
    // A list that does name it (the instance's own answer was lost) is as good as its answer.
    {"OnlyTheListAnswers",
     {},
     svrResp(record("SQLEXPRESS", "tcp;50003")),
     Outcome::Found,
     50003,
     {QStringLiteral("SQLEXPRESS")}},
    {"GarbageThenSilence", "\x05\xff\xff", {}, Outcome::NoAnswer, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Trust, BrowserLookupStandIn, testing::ValuesIn(kStandIns), rows::name);

} // namespace
