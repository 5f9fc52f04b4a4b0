// A named instance in the server field (host\INSTANCE): the program asks the SQL Browser of the
// host, here the test server's on UDP 127.0.0.1:1434, for the instance's port, looks at the
// server there and connects; a port in the field (host\INSTANCE,PORT) goes straight to it. An
// unknown instance, or no Browser, is told within three seconds. These tests hold the Browser's
// port, one at a time.
#include "WindowAgainstServer.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <chrono>

#include <QGuiApplication>

namespace e2e {
namespace {

const QString kCaption = QStringLiteral("提示");

// The instance's request as the server's batch log keeps it, its time aside.
nlohmann::json asked(const std::string& instance, bool answered)
{
    return {{"browser", "CLNT_UCAST_INST"}, {"instance", instance}, {"answered", answered}};
}

std::vector<nlohmann::json> withoutTimes(std::vector<nlohmann::json> entries)
{
    for (nlohmann::json& e : entries) {
        e.erase("t");
    }
    return entries;
}

class NamedInstance : public WindowAgainstServer {
protected:
    // SQL Server Express as a small installation has it: the instance SQLEXPRESS on a port of
    // its own, found through the Browser.
    void startExpress()
    {
        nlohmann::json catalogue = paddedNames();
        catalogue["version"] = "16.0.4085.2";
        catalogue["instance"] = "SQLEXPRESS";
        start(catalogue, {"--browser"});
        ASSERT_NE(server->port(), 1433);
    }
};

TEST_F(NamedInstance, IsFoundThroughTheBrowserAndListsItsDatabases)
{
    startExpress();
    retype(form->Edit1, QStringLiteral("127.0.0.1\\SQLEXPRESS"));
    EXPECT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    EXPECT_EQ(withoutTimes(server->browserRequests()),
              std::vector<nlohmann::json>{asked("SQLEXPRESS", true)});
    EXPECT_EQ(batches(),
              (std::vector<std::string>{"SELECT @@SPID", "select name from sysdatabases "}));
}

TEST_F(NamedInstance, AnUnknownOneEndsInTheConnectBoxNamingItAndTheWindowWorksOn)
{
    startExpress();
    retype(form->Edit1, QStringLiteral("127.0.0.1\\SQLEXPRES"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        oneBox(openDatabaseList(), kCaption,
               QStringLiteral("连接MS SQL SERVER服务器出错\n"
                              "主机127.0.0.1的SQL Browser不知道实例SQLEXPRES；它列出的实例："
                              "SQLEXPRESS"),
               QMessageBox::Critical));
    // Two tries for the instance and one for the list of instances, each under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->ComboBox1->itemCount(), 0);
    EXPECT_TRUE(server->logins().empty());
    const auto requests = withoutTimes(server->browserRequests());
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], asked("SQLEXPRES", false));
    EXPECT_EQ(requests[1], asked("SQLEXPRES", false));
    EXPECT_EQ(requests[2].value("browser", ""), "CLNT_UCAST_EX");

    retype(form->Edit1, QStringLiteral("127.0.0.1\\SQLEXPRESS"));
    EXPECT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
}

TEST_F(NamedInstance, WithAPortInTheFieldTheBrowserIsNotAsked)
{
    startExpress();
    retype(form->Edit1, QStringLiteral("127.0.0.1\\SQLEXPRESS,%1").arg(server->port()));
    EXPECT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    EXPECT_TRUE(server->browserRequests().empty());
    EXPECT_EQ(server->logins().size(), 1u);
}

TEST_F(NamedInstance, NoBrowserIsToldWithinThreeSeconds)
{
    nlohmann::json catalogue = paddedNames();
    catalogue["instance"] = "SQLEXPRESS";
    start(catalogue); // no Browser
    retype(form->Edit1, QStringLiteral("127.0.0.1\\SQLEXPRESS"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(oneBox(openDatabaseList(), kCaption,
                       QStringLiteral("连接MS SQL SERVER服务器出错\n"
                                      "无法查找主机127.0.0.1上的实例SQLEXPRESS：SQL Browser（UDP "
                                      "1434）没有应答"),
                       QMessageBox::Critical));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
    EXPECT_TRUE(server->logins().empty());
}

} // namespace
} // namespace e2e
