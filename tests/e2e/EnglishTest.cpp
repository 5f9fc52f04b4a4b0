// The window in English (this program runs with LOGSHRINK_LANGUAGE=en), driven through a
// representative set of its roads: every box, question and dialog it shows on them reads English
// and holds no Chinese character. The Chinese texts are the other end-to-end tests' business;
// these check that the translation reaches every kind of text the window can show.
#include "ResizeDialog.h"
#include "WindowAgainstServer.h"
#include "gui/Han.h"
#include "link/LongBatch.h"
#include "rows/RowName.h"
#include "trust/TrustStore.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"
#include "widgets/ProgressDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace e2e {
namespace {

using rows::PrintTo;

const QString kCaption = QStringLiteral("Log Shrink");

// Every text of the boxes as shown, the server's own values (a proposed path) aside.
void expectEnglish(const std::vector<gui::SeenBox>& boxes)
{
    for (const gui::SeenBox& box : boxes) {
        for (const QString& text :
             QStringList{box.caption, box.text, box.defaultButton} + box.buttons) {
            EXPECT_FALSE(gui::hasHan(text)) << text.toStdString();
        }
    }
}

nlohmann::json chainedCatalogue(const nlohmann::json& faults)
{
    nlohmann::json db = database("my db", {dataFile("my db_data", "D:\\Data\\d.mdf"),
                                           logFile("my log", "D:\\Data\\l.ldf", 8192, 5000)});
    db["full_backup"] = true;
    db["log_reuse_wait"] = "LOG_BACKUP";
    nlohmann::json json = catalogueOf({db}, "", "16.0.4085.2");
    json["backup_directory"] = "D:\\Backup";
    json["faults"] = faults;
    return json;
}

using Road = WindowAgainstServer;

// A pick, the log's usage, OK on a whole chain: the question, the path dialog, the progress
// dialog while the backup's CHECKPOINT takes its time, and the success box.
TEST_F(Road, TheRoadOfABackupThroughEveryBoxAndDialog)
{
    start(chainedCatalogue({{"checkpoint_delay_s", 2}}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+% active, \\d+ VLFs$"))
                    .match(form->Edit7->text())
                    .hasMatch())
        << form->Edit7->text().toStdString();
    // The tooltip is the text as rich text, its lines kept whole with non-breaking spaces.
    const QString tip = form->Edit7->toolTip().replace(QChar::Nbsp, u' ');
    EXPECT_TRUE(tip.contains(QStringLiteral("The log cannot be truncated because of LOG_BACKUP: "
                                            "Back up the transaction log (BACKUP LOG) first, "
                                            "then shrink.")))
        << tip.toStdString();
    EXPECT_FALSE(gui::hasHan(tip)) << tip.toStdString();

    QStringList progress;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        LongBatch* batch = form->longBatch();
        if (progress.isEmpty() && batch && batch->dialog() && batch->dialog()->isVisible()) {
            ProgressDialog* dialog = batch->dialog();
            progress << dialog->windowTitle() << dialog->whatLabel()->text()
                     << dialog->elapsedLabel()->text() << dialog->cancelButton()->text();
        }
    });
    watch.start();
    const auto boxes = pressOk({QStringLiteral("Back Up the Log, Then Shrink")});
    watch.stop();
    expectEnglish(boxes);
    ASSERT_EQ(boxes.size(), 3u);

    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("The log backup chain of the database \"my db\" is whole.\nBacking "
                             "up the log before the shrink keeps the chain whole; switching to "
                             "the SIMPLE recovery model for the shrink breaks it."));
    EXPECT_EQ(boxes[0].buttons,
              (QStringList{QStringLiteral("Back Up the Log, Then Shrink"),
                           QStringLiteral("Switch to SIMPLE"), QStringLiteral("Cancel")}));

    EXPECT_EQ(boxes[1].caption, kCaption);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Log backup file (a path on the server):"));
    EXPECT_EQ(boxes[1].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));

    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress[0], kCaption);
    EXPECT_EQ(progress[1], QStringLiteral("Backing up the log…"));
    EXPECT_TRUE(progress[2].startsWith(QStringLiteral("Elapsed: 0:0")))
        << progress[2].toStdString();
    EXPECT_EQ(progress[3], QStringLiteral("Cancel"));

    EXPECT_EQ(boxes[2].caption, kCaption);
    EXPECT_EQ(boxes[2].icon, QMessageBox::Information);
    EXPECT_TRUE(boxes[2].text.startsWith(QStringLiteral("The log file was shrunk.\nThe log was "
                                                        "backed up to: D:\\Backup\\my db_log_")))
        << boxes[2].text.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nVirtual log files: \\d+\\.$"))
                    .match(boxes[2].text)
                    .hasMatch())
        << boxes[2].text.toStdString();
    EXPECT_EQ(boxes[2].buttons, QStringList{QStringLiteral("OK")});
}

nlohmann::json growCatalogue()
{
    nlohmann::json log = logFile("grow_log", "D:\\Logs\\grow_log.ldf", 1024);
    log["growth"] = "524288 KB";
    return catalogueOf(
        {database("grow db", {dataFile("grow", "C:\\Data\\grow.mdf"), log}, "SIMPLE")}, "",
        "16.00.4085.2");
}

// The grow dialog: its labels and forecast, a refused size, and a growth to its end.
TEST_F(Road, TheGrowDialog)
{
    start(growCatalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("grow db")).empty());
    ASSERT_TRUE(form->Button1->isEnabled());

    {
        ResizeDialog dialog({QStringLiteral("grow_log"), form->Edit6->text(), 4, 512}, form.get());
        dialog.newSizeEdit()->setText(QStringLiteral("20000"));
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            labels << label->text();
            EXPECT_FALSE(gui::hasHan(label->text())) << label->text().toStdString();
        }
        for (const char* label : {"Log file:", "Current size:", "Virtual log files:", "New size:",
                                  "Autogrowth:", "MB"}) {
            EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;
        }
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Grows in 3 steps \\(at most 8000 MB each\\), to "
                                              "about \\d+ VLFs in all\\.$"))
                .match(dialog.forecastLabel()->text())
                .hasMatch())
            << dialog.forecastLabel()->text().toStdString();
    }

    auto grow = [this](std::deque<QString> answers) {
        return gui::closeBoxesDuring([this] { gui::click(form->Button1); }, std::move(answers));
    };
    const auto refused = grow({QStringLiteral("1"), QStringLiteral("\x1b")});
    expectEnglish(refused);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].caption, QStringLiteral("Resize the Log File"));
    EXPECT_EQ(refused[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_EQ(refused[1].text,
              QStringLiteral("The new size must be larger than the current size (1024 KB)"));

    const auto grown = grow({QStringLiteral("20000/256")});
    expectEnglish(grown);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The log file is now 20000 MB, with an "
                                                  "autogrowth of 256 MB and \\d+ VLFs\\.$"))
                    .match(grown[1].text)
                    .hasMatch())
        << grown[1].text.toStdString();
}

// A connect that fails, and the checks OK makes before it sends anything.
TEST_F(Road, AFailedConnectAndTheChecksBeforeOk)
{
    start(growCatalogue());
    server.reset(); // nothing listens on its port any more
    const auto failed = openDatabaseList();
    expectEnglish(failed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].text.startsWith(QStringLiteral("Connecting to the SQL Server failed\n")))
        << failed[0].text.toStdString();

    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("Choose a database"), QMessageBox::Warning));
    retype(form->Edit2, QString());
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("Type the login"), QMessageBox::Warning));
    retype(form->Edit1, QString());
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("Type the server name"), QMessageBox::Warning));
}

struct TrustCase {
    const char* name;
    const char* version;  // 2000: no certificate at all
    bool rememberedOther; // a certificate other than the server's was trusted before
    QMessageBox::Icon icon;
    const char* textStart;
    QStringList buttons;
};

class TrustBox : public WindowAgainstServer, public testing::WithParamInterface<TrustCase> {};

// The boxes that ask about a server nothing vouches for; the operator cancels each.
TEST_P(TrustBox, TheBoxAsksInEnglish)
{
    const TrustCase& c = GetParam();
    trust = Trust::Fresh;
    nlohmann::json json = growCatalogue();
    json["version"] = c.version;
    start(json);
    if (c.rememberedOther) {
        ASSERT_TRUE(trust::TrustStore()
                        .remember({QStringLiteral("127.0.0.1"), quint16(server->port())},
                                  trust::Answer::certificate(QByteArray(32, '\x11')))
                        .isEmpty());
    }
    const auto boxes = openDatabaseList();
    expectEnglish(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].icon, c.icon);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.textStart)))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].buttons, c.buttons);
    EXPECT_EQ(form->ComboBox1->itemCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(E2e, TrustBox,
                         testing::Values(TrustCase{"SelfSigned2022",
                                                   "16.00.4085.2",
                                                   false,
                                                   QMessageBox::Warning,
                                                   "The identity of the server ",
                                                   {"Connect This Time", "Always Trust", "Cancel"}},
                                         TrustCase{"PlainText2000",
                                                   "8.00.2039",
                                                   false,
                                                   QMessageBox::Warning,
                                                   "The server ",
                                                   {"Connect", "Always Allow", "Cancel"}},
                                         TrustCase{"Changed2022",
                                                   "16.00.4085.2",
                                                   true,
                                                   QMessageBox::Critical,
                                                   "The server ",
                                                   {"Connect and Update", "Cancel"}}),
                         rows::name);

} // namespace
} // namespace e2e
