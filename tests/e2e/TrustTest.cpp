// Whom the password goes to: before each login the window looks at the server's certificate.
// One that nothing trusts is shown to the operator, whose answer holds for the connection, for
// good (remembered in a file of their own), or sends nothing; a remembered certificate that
// changed, an impostor in the middle, a server said to be unable to encrypt and a certificate
// swapped between the look and the login are each caught before a login reaches anyone.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "testserver/Relay.h"
#include "testserver/TdsRelays.h"
#include "testserver/TestAuthority.h"
#include "trust/Certificate.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <sys/stat.h>

#include <QFile>

namespace e2e {
namespace {

using rows::PrintTo;

// Runs the window against a test server that presents certificates of several kinds. Through the
// boxes seen and the logins the server records, it checks that the certificate is judged before
// any login is sent. The fixture starts from Trust::Fresh, so nothing is accepted in advance, and
// it keeps remembered answers in a file under configHome. remember writes that file with
// owner-only permissions, and remembered reads it back or returns an empty string. Relays placed
// between the window and the server present another certificate, downgrade the encryption, or just
// record the traffic.
const QString kCaption = QStringLiteral("提示");
const QString kConnectFailed = QStringLiteral("连接MS SQL SERVER服务器出错\n");
const QString kOnlyThisTime = QStringLiteral("仅这次连接");
const QString kAlways = QStringLiteral("始终信任此证书");
const QString kCancel = QStringLiteral("取消");

// This is the paddedNames catalogue with version 16 in place of the 2000 that paddedNames serves
// without a certificate.
nlohmann::json catalogue2022()
{
    nlohmann::json catalogue = paddedNames();
    catalogue["version"] = "16.0.4085.2";
    return catalogue;
}

// Gives the SHA-256 fingerprint that the box and the file are expected to show for a PEM
// certificate.
QString fingerprintOf(const std::string& pem)
{
    return trust::Certificate::fromPem(QByteArray::fromStdString(pem)).sha256Fingerprint();
}

class Trust : public WindowAgainstServer {
protected:
    // Sets the mode before a test starts its server; tests that need the real server accepted set
    // Established themselves.
    void SetUp() override { trust = WindowAgainstServer::Trust::Fresh; }

    QString trustFile() const
    {
        return configHome.path() + QStringLiteral("/logshrink/trusted-servers");
    }
    QString remembered() const
    {
        QFile file(trustFile());
        // A missing or unreadable file reads as an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void remember(const QString& text) const
    {
        // mkpath creates the folder first, so that the file can be opened for writing.
        QDir().mkpath(configHome.path() + QStringLiteral("/logshrink"));
        QFile file(trustFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Limited to owner read and write, the same mode the window's own file is checked for.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A server of 2022 presenting the test authority's certificate of that kind.
    void startWith(TestAuthority::Kind kind)
    {
        start(catalogue2022(), TestAuthority::instance().serverArgs(kind));
    }
    std::string pemOf(TestAuthority::Kind kind) const
    {
        return TestAuthority::instance().serverCertificate(kind).pem;
    }
    std::vector<gui::SeenBox> openListAnswering(const QString& answer)
    {
        // Each box seen is closed with the given button. If the answer let the list open, Escape
        // closes it again.
        return gui::closeBoxesDuring(
            [this] {
                gui::openList(form->ComboBox1);
                if (form->ComboBox1->isOpen()) {
                    gui::press(Qt::Key_Escape);
                }
            },
            {answer});
    }
};

struct AnswerCase {
    const char* name;
    const char* answer;
    bool connects;
    bool remembered;
};

class TrustAnswer : public Trust, public testing::WithParamInterface<AnswerCase> {};

TEST_P(TrustAnswer, ASelfSignedCertificateIsShownAndTheAnswerHolds)
{
    const AnswerCase& c = GetParam();
    startWith(TestAuthority::Kind::SelfSigned);
    const QString fingerprint = fingerprintOf(pemOf(TestAuthority::Kind::SelfSigned));
    const auto boxes = openListAnswering(QString::fromUtf8(c.answer));
    ASSERT_EQ(boxes.size(), 1u);
    const gui::SeenBox& box = boxes[0];
    EXPECT_EQ(box.caption, kCaption);
    // Cancel is the default button, so pressing Enter alone connects nowhere.
    EXPECT_EQ(box.buttons, (QStringList{kOnlyThisTime, kAlways, kCancel}));
    EXPECT_EQ(box.defaultButton, kCancel);
    EXPECT_TRUE(box.text.contains(QStringLiteral("自签名"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("SHA-256 指纹：") + fingerprint))
        << box.text.toStdString();

    // A connected window lists 4 databases; after Cancel it lists none.
    EXPECT_EQ(form->ComboBox1->itemCount(), c.connects ? 4 : 0);
    EXPECT_EQ(server->logins().size(), c.connects ? 1u : 0u); // a cancel reaches no one
    if (c.connects) {
        EXPECT_EQ(server->logins().front()["tls"], "session");
    }
    // Only the Always answer writes the file.
    EXPECT_EQ(QFile::exists(trustFile()), c.remembered);
    if (!c.remembered) {
        return;
    }
    // Only the operator may read or change what they trust.
    struct stat file {
    }, folder{};
    ASSERT_EQ(stat(trustFile().toLocal8Bit().constData(), &file), 0);
    ASSERT_EQ(
        stat((configHome.path() + QStringLiteral("/logshrink")).toLocal8Bit().constData(), &folder),
        0);
    // Only the owner may read or write: 0600 for the file and 0700 for its folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Each entry keys the server by host and port, followed by sha256 and the fingerprint.
    EXPECT_TRUE(remembered().contains(QStringLiteral("127.0.0.1,%1 sha256 ").arg(server->port())))
        << remembered().toStdString();
    EXPECT_TRUE(remembered().contains(fingerprint)) << remembered().toStdString();

    // The next run connects without asking.
    form.reset();
    // A new window in the same configHome reads the file and connects without asking.
    form = std::make_unique<TForm1>();
    gui::showWindow(form.get());
    gui::type(form->Edit1, address());
    EXPECT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(E2e, TrustAnswer,
                         testing::Values(AnswerCase{"OnlyThisTime", "仅这次连接", true, false},
                                         AnswerCase{"Always", "始终信任此证书", true, true},
                                         AnswerCase{"Cancel", "取消", false, false}),
                         rows::name);

TEST_F(Trust, AnAlwaysThatCannotBeRememberedIsToldAndTheConnectionGoesOn)
{
    startWith(TestAuthority::Kind::SelfSigned);
    // A file where the folder of the remembered answers belongs: nothing can be written there.
    QFile blocker(configHome.path() + QStringLiteral("/logshrink"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto boxes = openListAnswering(kAlways);
    // Two boxes appear: the question, then the warning that the answer could not be kept. The list
    // still fills.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("这个回答无法记住，下次连接时还会询问：")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
}

TEST_F(Trust, TheDecisionHoldsForTheRunUntilTheServerFieldChanges)
{
    startWith(TestAuthority::Kind::SelfSigned);
    ASSERT_EQ(openListAnswering(kOnlyThisTime).size(), 1u);
    // Another login to the same server: no new question.
    retype(form->Edit3, QStringLiteral("x"));
    retype(form->Edit3, QString());
    EXPECT_TRUE(openDatabaseList().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    // The server field edited: asked again.
    retype(form->Edit1, address());
    EXPECT_EQ(openListAnswering(kCancel).size(), 1u);
}

TEST_F(Trust, ARememberedCertificateThatChangedGetsTheStrongerWarning)
{
    startWith(TestAuthority::Kind::SelfSigned);
    const QString before = fingerprintOf(pemOf(TestAuthority::Kind::Local));
    const QString now = fingerprintOf(pemOf(TestAuthority::Kind::SelfSigned));
    // The file remembers Local's fingerprint while the server presents SelfSigned's, so the two
    // differ.
    remember(QStringLiteral("127.0.0.1,%1 sha256 %2\n").arg(server->port()).arg(before));

    const auto refused = openListAnswering(kCancel);
    ASSERT_EQ(refused.size(), 1u);
    // Only two buttons are offered here; there is no one-time answer.
    EXPECT_EQ(refused[0].buttons, (QStringList{QStringLiteral("连接并更新"), kCancel}));
    EXPECT_EQ(refused[0].defaultButton, kCancel);
    EXPECT_TRUE(refused[0].text.contains(QStringLiteral("可能有人冒充此服务器")));
    EXPECT_TRUE(refused[0].text.contains(before)) << refused[0].text.toStdString();
    EXPECT_TRUE(refused[0].text.contains(now)) << refused[0].text.toStdString();
    EXPECT_TRUE(server->logins().empty());

    retype(form->Edit1, address()); // asked anew
    // Connect and update replaces the old fingerprint in the file with the new one.
    ASSERT_EQ(openListAnswering(QStringLiteral("连接并更新")).size(), 1u);
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    EXPECT_FALSE(remembered().contains(before));
    EXPECT_TRUE(remembered().contains(now));
}

TEST_F(Trust, AnImpostorInTheMiddleIsShownAndACancelReachesNoOne)
{
    trust = WindowAgainstServer::Trust::Established; // the real server is trusted
    start(catalogue2022());
    // The relay presents its own certificate, so the window sees that certificate rather than the
    // server's.
    ImpostorRelay impostor(server->port());
    retype(form->Edit1, QStringLiteral("127.0.0.1,%1").arg(impostor.port()));
    const auto boxes = openListAnswering(kCancel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, (QStringList{kOnlyThisTime, kAlways, kCancel}));
    EXPECT_TRUE(boxes[0].text.contains(fingerprintOf(impostor.certificatePem())));
    // After Cancel, neither the relay nor the server saw a login.
    EXPECT_FALSE(impostor.sawLogin());
    EXPECT_TRUE(server->logins().empty());
    EXPECT_EQ(form->ComboBox1->itemCount(), 0);
}

TEST_F(Trust, AServerSaidToBeUnableToEncryptIsWarnedAboutAndACancelSendsNoLogin)
{
    trust = WindowAgainstServer::Trust::Established;
    start(catalogue2022());
    DowngradingRelay downgrade(server->port());
    retype(form->Edit1, QStringLiteral("127.0.0.1,%1").arg(downgrade.port()));
    const auto boxes = openListAnswering(kCancel);
    ASSERT_EQ(boxes.size(), 1u);
    // The plain-text box offers connect, allow always and cancel, with cancel as the default.
    EXPECT_EQ(boxes[0].buttons,
              (QStringList{QStringLiteral("连接"), QStringLiteral("始终允许此服务器"), kCancel}));
    EXPECT_EQ(boxes[0].defaultButton, kCancel);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("明文"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(downgrade.sawLogin());
    EXPECT_TRUE(server->logins().empty());
}

TEST_F(Trust, AServerWithoutCertificateAllowedAlwaysIsRemembered)
{
    start(paddedNames()); // a 2000 without a certificate
    ASSERT_EQ(openListAnswering(QStringLiteral("始终允许此服务器")).size(), 1u);
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    // tls none: the login went unencrypted, as the answer allowed.
    EXPECT_EQ(server->logins().front()["tls"], "none");
    EXPECT_TRUE(remembered().contains(
        QStringLiteral("127.0.0.1,%1 plain-text-allowed").arg(server->port())));
}

TEST_F(Trust, AfterAcceptanceEveryBatchTravelsEncrypted)
{
    startWith(TestAuthority::Kind::SelfSigned);
    Relay wire(server->port());
    retype(form->Edit1, QStringLiteral("127.0.0.1,%1").arg(wire.port()));
    ASSERT_EQ(openListAnswering(kOnlyThisTime).size(), 1u);
    ASSERT_EQ(form->ComboBox1->itemCount(), 4);
    ASSERT_FALSE(batches().empty());
    // The list query as it would travel in clear: UTF-16LE.
    std::string clear;
    for (const char c : std::string("sysdatabases")) {
        clear += c;
        clear += '\0';
    }
    EXPECT_EQ(wire.traffic().find(clear), std::string::npos);
}

TEST_F(Trust, ADamagedTrustFileIsIgnoredWithAWarningInTheBox)
{
    startWith(TestAuthority::Kind::SelfSigned);
    // A line that is not a valid entry.
    remember(QStringLiteral("this is no answer\n"));
    const auto boxes = openListAnswering(kOnlyThisTime);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("记住的信任设置无法读取，已忽略")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(form->ComboBox1->itemCount(), 4);
    // The damaged file is not rewritten.
    EXPECT_EQ(remembered(), QStringLiteral("this is no answer\n")); // left as it was
}

TEST_F(Trust, AnExpiredCertificateIsToldAndNothingIsSent)
{
    trust = WindowAgainstServer::Trust::Established;
    start(catalogue2022(), TestAuthority::instance().serverArgs(TestAuthority::Kind::Expired));
    // An expired certificate raises no question; the connect fails with the validity message.
    const auto boxes = openDatabaseList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].text.startsWith(kConnectFailed + QStringLiteral("服务器的证书不在有效期内")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(server->logins().empty());
}

TEST_F(Trust, ACertificateSwappedBetweenTheLookAndTheLoginFailsTheLoginAndIsNamed)
{
    startWith(TestAuthority::Kind::SelfSigned);
    const int port = server->port();
    ASSERT_EQ(openListAnswering(kOnlyThisTime).size(), 1u);
    ASSERT_EQ(form->ComboBox1->itemCount(), 4);
    // A new login to the same server, whose certificate is now another one.
    retype(form->Edit3, QStringLiteral("x"));
    retype(form->Edit3, QString());
    // A new server on the same port now presents Local's certificate, while the check that was
    // accepted was made on SelfSigned's.
    server.reset();
    server = std::make_unique<TestServer>(
        catalogue2022().dump(), port,
        TestAuthority::instance().serverArgs(TestAuthority::Kind::Local));
    const auto boxes = openDatabaseList();
    ASSERT_EQ(boxes.size(), 1u);
    // The login is stopped with a message naming the changed certificate, and the new server
    // records no login.
    EXPECT_EQ(boxes[0].text,
              kConnectFailed +
                  QStringLiteral("服务器在登录时出示的证书不是检查过的那一张，登录已中止"));
    EXPECT_TRUE(server->logins().empty());
}

} // namespace
} // namespace e2e
