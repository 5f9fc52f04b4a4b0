// Growing a log back to its working size through the window: the dialog's forecast, the exact
// batch, what a second client sees afterwards, the VLFs the log then holds against the forecast,
// the refusals before anything is sent, a disk that fills between steps, a cancel, and the
// service where the button is off.
#include "WindowAgainstServer.h"
#include "link/LongBatch.h"
#include "rows/RowName.h"
#include "testserver/OdbcProbe.h"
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

const QString kCaption = QStringLiteral("提示");
const QString kDialog = QStringLiteral("调整Log文件大小");

// A log of 1024 KB in four VLFs, its autogrowth fixed at 512 MB.
nlohmann::json catalogueAt(const std::string& version, const nlohmann::json& faults = {})
{
    nlohmann::json log = logFile("grow_log", "D:\\Logs\\grow_log.ldf", 1024);
    log["growth"] = "524288 KB";
    nlohmann::json catalogue =
        catalogueOf({database("grow db", {dataFile("grow", "C:\\Data\\grow.mdf"), log}, "SIMPLE")},
                    "", version);
    if (!faults.is_null()) {
        catalogue["faults"] = faults;
    }
    return catalogue;
}

// The growth setting of the log as the second client reads it with sp_helpfile.
std::string growthSeenElsewhere(const TestServer& server)
{
    probe::Connection other;
    if (other.connect(probe::connectionString(server.port(), "sa", "")) == probe::Rc::Error) {
        return "(no connection)";
    }
    for (const probe::Step& step : other.run("USE [grow db] EXEC sp_helpfile")) {
        const auto& names = step.columnNames;
        const auto name = std::find(names.begin(), names.end(), "name") - names.begin();
        const auto growth = std::find(names.begin(), names.end(), "growth") - names.begin();
        if (size_t(growth) >= names.size()) {
            continue;
        }
        for (const auto& row : step.rows) {
            std::string value = row[name].value_or("");
            value.erase(value.find_last_not_of(' ') + 1);
            if (value == "grow_log") {
                std::string text = row[growth].value_or("");
                return text.erase(text.find_last_not_of(' ') + 1);
            }
        }
    }
    return "(no such log)";
}

// The whole number after the text's `before` and before its `after`; -1 when there is none.
long long numberIn(const QString& text, const QString& before, const QString& after)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(before) + QStringLiteral("(\\d+)") +
                           QRegularExpression::escape(after))
            .match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

class Resize : public WindowAgainstServer {
protected:
    void pick(const nlohmann::json& catalogue)
    {
        start(catalogue);
        ASSERT_TRUE(chooseDatabase(QStringLiteral("grow db")).empty());
        ASSERT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
        ASSERT_TRUE(form->Button1->isEnabled());
    }

    // Clicks the button; the dialog and the boxes take the answers.
    std::vector<gui::SeenBox> grow(std::deque<QString> answers)
    {
        return gui::closeBoxesDuring([this] { gui::click(form->Button1); }, std::move(answers));
    }
};

const std::string kBatch =
    "USE [grow db]  ALTER DATABASE [grow db] MODIFY FILE (NAME = N'grow_log', SIZE = 8001 MB) "
    "ALTER DATABASE [grow db] MODIFY FILE (NAME = N'grow_log', SIZE = 16001 MB) ALTER DATABASE "
    "[grow db] MODIFY FILE (NAME = N'grow_log', SIZE = 20000 MB) ALTER DATABASE [grow db] "
    "MODIFY FILE (NAME = N'grow_log', FILEGROWTH = 256 MB)";

struct GenerationCase {
    const char* name;
    const char* version;
};

class ResizeOn : public Resize, public testing::WithParamInterface<GenerationCase> {};

TEST_P(ResizeOn, GrowsInStepsAsForecastAndTheLogHoldsThePredictedVlfs)
{
    pick(catalogueAt(GetParam().version));
    const size_t before = batches().size();
    const auto boxes = grow({QStringLiteral("20000/256")});
    ASSERT_EQ(boxes.size(), 2u);

    // The dialog: its caption, the growth it offered (the file's own), OK and Cancel, and the
    // forecast for what was typed.
    EXPECT_EQ(boxes[0].caption, kDialog);
    EXPECT_EQ(boxes[0].value, QStringLiteral("512"));
    EXPECT_EQ(boxes[0].defaultButton, QStringLiteral("确定"));
    EXPECT_TRUE(boxes[0].buttons.contains(QStringLiteral("取消")));
    const long long forecast =
        numberIn(boxes[0].text, QStringLiteral("将分 3 步增长（每步至多 8000 MB），增长后共约 "),
                 QStringLiteral(" 个 VLF。"));
    EXPECT_GT(forecast, 4) << boxes[0].text.toStdString();

    // One batch, then the files and their usage read again.
    const std::vector<std::string> sent = batchesSince(before);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], kBatch);
    EXPECT_EQ(sent[1], "USE [grow db]  EXEC sp_helpfile ");
    EXPECT_EQ(sent[2], usageRead(GetParam().version, "grow db"));

    // The box tells what the server now holds: the VLFs as read, which the forecast foretold.
    EXPECT_EQ(boxes[1].caption, kCaption);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Information);
    EXPECT_EQ(
        boxes[1].text,
        QStringLiteral("Log文件已调整为 20000 MB，自动增长 256 MB，共 %1 个 VLF。").arg(forecast));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("20480000 KB"));
    EXPECT_TRUE(form->Edit7->text().endsWith(QStringLiteral("VLF %1 个").arg(forecast)))
        << form->Edit7->text().toStdString();

    // A client that none of us wrote sees the new size and growth.
    EXPECT_EQ(logSizeSeenElsewhere(*server, "[grow db]", "grow_log"), "20480000 KB");
    EXPECT_EQ(growthSeenElsewhere(*server), "262144 KB");
}

INSTANTIATE_TEST_SUITE_P(E2e, ResizeOn,
                         testing::Values(GenerationCase{"Sql2000", "8.00.2039"},
                                         GenerationCase{"Sql2016", "13.00.5026.0"},
                                         GenerationCase{"Sql2022", "16.00.4085.2"}),
                         rows::name);

TEST_F(Resize, ARefusedSizeSendsNothingAndTheDialogStaysForACorrection)
{
    pick(catalogueAt("16.00.4085.2"));
    const size_t before = batches().size();
    const auto boxes = grow({QStringLiteral("1"), QStringLiteral("\x1b")});
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, kDialog);
    EXPECT_EQ(boxes[1].caption, kCaption);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[1].text, QStringLiteral("新的大小必须大于现在的大小（1024 KB）"));
    EXPECT_EQ(boxes[2].caption, kDialog); // still open, then cancelled
    EXPECT_EQ(batches().size(), before);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

TEST_F(Resize, ADiskThatFillsAfterOneStepIsToldWithTheSizeReached)
{
    pick(catalogueAt("16.00.4085.2", {{"growth_disk_full_after", 1}}));
    const auto boxes = grow({QStringLiteral("20000/256")});
    ASSERT_EQ(boxes.size(), 2u);
    const gui::SeenBox& box = boxes[1];
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // The server's words, then the size the file has now: the first step's, no claim of more.
    EXPECT_TRUE(box.text.contains(QStringLiteral("MODIFY FILE encountered operating system "
                                                 "error 112")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("Log文件现在的大小：8193024 KB。")))
        << box.text.toStdString();
    EXPECT_FALSE(box.text.contains(QStringLiteral("已调整为")));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("8193024 KB"));
    EXPECT_EQ(logSizeSeenElsewhere(*server, "[grow db]", "grow_log"), "8193024 KB");
}

TEST_F(Resize, CancelStopsBetweenStepsAndTheBoxTellsTheSizeNow)
{
    pick(catalogueAt("16.00.4085.2", {{"growth_delay_ms", 1500}}));
    bool cancelled = false;
    QString what;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        LongBatch* batch = form->longBatch();
        if (!cancelled && batch && batch->dialog() && batch->dialog()->isVisible()) {
            what = batch->dialog()->whatLabel()->text();
            batch->dialog()->cancelButton()->click();
            cancelled = true;
        }
    });
    watch.start();
    const auto boxes = grow({QStringLiteral("20000/256")});
    watch.stop();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(what, QStringLiteral("正在调整日志大小……"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("操作已取消。")))
        << boxes[1].text.toStdString();
    // The cancel came during the first step: the file is as it was.
    EXPECT_TRUE(boxes[1].text.endsWith(QStringLiteral("Log文件现在的大小：1024 KB。")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(logSizeSeenElsewhere(*server, "[grow db]", "grow_log"), "1024 KB");
}

TEST_F(Resize, OnAzureSqlDatabaseTheButtonIsOffAndSaysWhy)
{
    start(nlohmann::json::parse(TestServer::catalogue("azure-sqldb")));
    retype(form->Edit2, QStringLiteral("dba"));
    retype(form->Edit3, QStringLiteral("Secret#1"));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("O'Brien")).empty());
    ASSERT_GE(form->ComboBox2->itemCount(), 1);
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_EQ(form->Button1->toolTip(),
              QStringLiteral("Azure SQL Database 由服务管理日志文件的大小。"));
    const size_t before = batches().size();
    EXPECT_TRUE(grow({QStringLiteral("20000/256")}).empty());
    EXPECT_EQ(batches().size(), before);
}

} // namespace
} // namespace e2e
