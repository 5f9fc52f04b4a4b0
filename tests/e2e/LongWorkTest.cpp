// OK's shrink batch from 2008 on runs without a time limit while the window stays alive: the
// progress dialog, the operator's cancel, and closing the window while it runs.
#include "WindowAgainstServer.h"
#include "link/LongBatch.h"
#include "rows/RowName.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"
#include "widgets/ProgressDialog.h"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace e2e {
namespace {

using rows::PrintTo;

const QString kCaption = QStringLiteral("提示");
const std::string kShrink =
    "USE [my db]  ALTER DATABASE [my db] SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE ([my "
    "log], 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'my db' ALTER DATABASE "
    "[my db] SET RECOVERY FULL";

const std::string kProgressRead = "SELECT percent_complete FROM sys.dm_exec_requests";

nlohmann::json catalogue(const nlohmann::json& faults, const std::string& version = "16.0.4085.2")
{
    nlohmann::json json =
        catalogueOf({database("my db", {dataFile("d", "C:\\Data\\d.mdf"),
                                        logFile("my log", "C:\\Data\\l.ldf", 8192, 5000)})},
                    "", version);
    json["logins"].push_back({{"name", "operator"}, {"password", "Operator#1"}});
    json["databases"][1]["owners"] = {"operator"};
    json["faults"] = faults;
    return json;
}

class LongWork : public WindowAgainstServer {
protected:
    // Presses OK; while the batch's dialog shows, `meanwhile` runs every 50 ms until it answers
    // true. Returns the boxes that OK showed.
    std::vector<gui::SeenBox>
    pressOkMeanwhile(const std::function<bool(ProgressDialog*)>& meanwhile)
    {
        bool done = false;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            LongBatch* batch = form->longBatch();
            if (!done && batch && batch->dialog() && batch->dialog()->isVisible()) {
                done = meanwhile(batch->dialog());
            }
        });
        watch.start();
        auto boxes = pressOk();
        EXPECT_TRUE(done) << "the dialog never showed, or the batch ended first";
        return boxes;
    }

    std::string shrinkEntry(const char* mark) const
    {
        for (const nlohmann::json& entry : server->log()) {
            if (entry.value("sql", "") == kShrink) {
                return entry.value(mark, false) ? "marked" : "not marked";
            }
        }
        return "not sent";
    }
};

TEST_F(LongWork, TheDialogShowsWhatRunsAndTheWindowPaintsBehindIt)
{
    start(catalogue({{"checkpoint_delay_s", 2}}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    int paintsBehind = 0;
    struct CountPaints : QObject {
        int& count;
        explicit CountPaints(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } counter(paintsBehind);
    form->Edit6->installEventFilter(&counter);

    QString what, elapsed, button, caption;
    bool modal = false;
    const auto boxes = pressOkMeanwhile([&](ProgressDialog* dialog) {
        what = dialog->whatLabel()->text();
        elapsed = dialog->elapsedLabel()->text();
        button = dialog->cancelButton()->text();
        caption = dialog->windowTitle();
        modal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
        form->Edit6->update(); // the window behind asks to be painted
        return paintsBehind > 0;
    });
    EXPECT_EQ(caption, kCaption);
    EXPECT_EQ(what, QStringLiteral("正在收缩日志……"));
    EXPECT_TRUE(elapsed.startsWith(QStringLiteral("已用时间：0:0"))) << elapsed.toStdString();
    EXPECT_EQ(button, QStringLiteral("取消"));
    EXPECT_TRUE(modal);
    EXPECT_GT(paintsBehind, 0);
    EXPECT_TRUE(oneShrinkBox(boxes, kCaption, QStringLiteral("Log文件收缩成功！"),
                             QMessageBox::Information));
    EXPECT_EQ(form->longBatch(), nullptr);
}

// The time-out no longer cuts the work short: a CHECKPOINT longer than the time-out that every
// other batch gets (30 seconds, lowered here to 2) completes, and the box is the success box.
TEST_F(LongWork, ACheckpointLongerThanTheTimeOutCompletes)
{
    start(catalogue({{"checkpoint_delay_s", 4}}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    form->Query.setCommandTimeout(2);
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, QStringLiteral("Log文件收缩成功！"),
                             QMessageBox::Information));
    EXPECT_EQ(shrinkEntry("cancelled"), "not marked");
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

struct CancelWay {
    const char* name;
    std::function<void(ProgressDialog*)> cancel;
};

class Cancel : public LongWork, public testing::WithParamInterface<CancelWay> {};

// The cancel reaches the server, the model is set back, and the box says so first.
TEST_P(Cancel, StopsTheBatchAndTheModelIsSetBack)
{
    start(catalogue({{"checkpoint_delay_s", 20}}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const size_t before = batches().size();
    const auto boxes = pressOkMeanwhile([this](ProgressDialog* dialog) {
        GetParam().cancel(dialog);
        return true;
    });
    EXPECT_TRUE(oneBox(boxes, Application::title(),
                       QStringLiteral("操作已取消。\n恢复模式已还原为FULL。"),
                       QMessageBox::Critical));
    EXPECT_EQ(shrinkEntry("cancelled"), "marked");
    // What the window's connection sent: the progress is read over a connection of its own.
    std::vector<std::string> sent = batchesSince(before);
    std::erase_if(sent, [](const std::string& sql) { return sql.starts_with(kProgressRead); });
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1], kShrink);
    EXPECT_EQ(sent[2], "SELECT recovery_model_desc FROM sys.databases WHERE name = N'my db'");
    EXPECT_EQ(sent[3], "ALTER DATABASE [my db] SET RECOVERY FULL");
    EXPECT_TRUE(sent[4].ends_with("FROM sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc "
                                  "FROM sys.databases WHERE name = N'my db'"))
        << sent[4]; // the usage, read again
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Cancel,
    testing::Values(CancelWay{"button", [](ProgressDialog* d) { d->cancelButton()->click(); }},
                    CancelWay{"escape", [](ProgressDialog* d) { d->reject(); }},
                    CancelWay{"title_bar_close", [](ProgressDialog* d) { d->close(); }}),
    rows::name);

struct ProgressCase {
    const char* name;
    const char* version;
    const char* login;
    const char* password;
    bool seesPercent; // VIEW SERVER STATE: the batch's session is seen from the second connection
};

class Progress : public LongWork, public testing::WithParamInterface<ProgressCase> {};

// The bar shows the percentage the server reports for the batch's session, rising, when the
// login may see it; a busy bar when it may not. The box comes when the batch ends.
TEST_P(Progress, FollowsWhatTheServerReportsOrMovesAsABusyBar)
{
    const ProgressCase& c = GetParam();
    start(catalogue({{"shrink_seconds", 4}}, c.version));
    if (std::string(c.login) != "sa") {
        retype(form->Edit2, QString::fromUtf8(c.login));
        retype(form->Edit3, QString::fromUtf8(c.password));
    }
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const size_t loginsBefore = server->logins().size();
    std::vector<int> bar; // the value, or -1 for a busy bar
    QElapsedTimer since;
    const auto boxes = pressOkMeanwhile([&](ProgressDialog* dialog) {
        if (!since.isValid()) {
            since.start();
        }
        const QProgressBar* shown = dialog->bar();
        bar.push_back(shown->maximum() == 0 ? -1 : shown->value());
        return since.elapsed() > 3000;
    });
    EXPECT_TRUE(oneShrinkBox(boxes, kCaption, QStringLiteral("Log文件收缩成功！"),
                             QMessageBox::Information));
    ASSERT_FALSE(bar.empty());
    if (c.seesPercent) {
        const auto first = std::find_if(bar.begin(), bar.end(), [](int v) { return v >= 0; });
        ASSERT_NE(first, bar.end()) << "no percentage was shown";
        EXPECT_GT(bar.back(), *first) << "the percentage did not rise";
        EXPECT_LE(bar.back(), 100);
    } else {
        EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](int v) { return v == -1; }));
    }
    // The progress was read over one connection of its own, opened for this batch.
    EXPECT_EQ(server->logins().size(), loginsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Progress,
    testing::Values(ProgressCase{"sysadmin_2016", "13.0.5026.0", "sa", "", true},
                    ProgressCase{"sysadmin_2022", "16.0.4085.2", "sa", "", true},
                    ProgressCase{"owner_without_view_server_state_2022", "16.0.4085.2", "operator",
                                 "Operator#1", false}),
    rows::name);

TEST_F(LongWork, ClosingTheWindowCancelsRestoresAndThenCloses)
{
    start(catalogue({{"checkpoint_delay_s", 20}}));
    ASSERT_TRUE(chooseDatabase(QStringLiteral("my db")).empty());
    const auto boxes = pressOkMeanwhile([this](ProgressDialog*) {
        form->close();
        return true;
    });
    EXPECT_TRUE(oneBox(boxes, Application::title(),
                       QStringLiteral("操作已取消。\n恢复模式已还原为FULL。"),
                       QMessageBox::Critical));
    EXPECT_EQ(shrinkEntry("cancelled"), "marked");
    EXPECT_EQ(modelSeenElsewhere(*server, "N'my db'"), "FULL");
    EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace e2e
