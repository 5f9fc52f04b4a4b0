// The road of one shrink through the window against a server of each encryption setting: once
// its certificate is trusted, everything travels in TLS wherever the server can encrypt, not the
// login alone; a server without a certificate, which the operator allowed, gets it all in plain
// text. The batch log shows how every login of the run was protected.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "widgets/Edit.h"

#include <sstream>

namespace e2e {
namespace {

using rows::PrintTo;

const QString kCaption = QStringLiteral("提示");
const QString kDone = QStringLiteral("Log文件收缩成功！");

struct EncryptionCase {
    const char* name;
    const char* version;
    const char* encryption;
    const char* tls; // as the batch log says
};

class Encryption : public WindowAgainstServer,
                   public testing::WithParamInterface<EncryptionCase> {};

TEST_P(Encryption, TheRoadOfOneShrink)
{
    const EncryptionCase& c = GetParam();
    nlohmann::json json =
        catalogueOf({database("one", {dataFile("one", "C:\\Data\\one.mdf"),
                                      logFile("one_log", "C:\\Data\\one_log.ldf", 8192, 5000)})},
                    "", c.version);
    json["encryption"] = c.encryption;
    start(json);
    ASSERT_TRUE(chooseDatabase(QStringLiteral("one")).empty());
    ASSERT_EQ(form->Edit6->text(), QStringLiteral("8192 KB"));
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    EXPECT_EQ(server->log().back()["outcome"], "ok");

    const auto logins = server->logins();
    ASSERT_FALSE(logins.empty());
    for (const nlohmann::json& login : logins) {
        EXPECT_EQ(login["ok"], true);
        EXPECT_EQ(login["tls"], c.tls);
    }
    // The look at the server before the login asks for encryption, which a server without a
    // certificate refuses by closing that connection; nothing else may have gone wrong.
    std::istringstream lines(server->errorOutput());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find("client requires encryption and this server has no certificate"),
                  std::string::npos)
            << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Encryption,
    testing::Values(EncryptionCase{"NoCertificate2000", "8.00.2039", "none", "none"},
                    EncryptionCase{"LoginEncrypted2005", "9.00.5000.00", "login", "session"},
                    EncryptionCase{"EncryptionForced2005", "9.00.5000.00", "forced", "session"}),
    rows::name);

} // namespace
} // namespace e2e
