// OK: the inputs are tested in order, the shrink batch reaches the server exactly as composed, and
// the operator learns what became of the file.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

namespace e2e {
namespace {

// Checks what OK does against a test server. It covers the order in which empty or malformed
// inputs are refused and the exact text of the shrink batch, for plain names and for names that
// need delimiting. It also covers the box and the size field after a success, a shrink that falls
// short, a dropped connection, a refused option and a command time-out. startAndChoose stores in
// sent the batch count after a database is picked, so batchesSince(sent) holds only what OK sent.
// A parameterised suite checks the digit filter on the target size field.
const QString kCaption = QStringLiteral("提示");
const QString kDone = QStringLiteral("Log文件收缩成功！");

// Each database takes a different path: one has a single log, two has two logs on different
// drives, and nolog has no log file. busy's log waits on an active transaction, which the
// shortfall test relies on.
nlohmann::json catalogue()
{
    nlohmann::json busy = database("busy", {dataFile("busy", "C:\\busy.mdf"),
                                            logFile("busy_log", "C:\\busy_log.ldf", 8192, 6000)});
    busy["log_reuse_wait"] = "ACTIVE_TRANSACTION";
    return catalogueOf({database("one", {dataFile("one", "C:\\Data\\one.mdf"),
                                         logFile("one_log", "C:\\Data\\one_log.ldf", 8192, 5000)}),
                        database("two", {dataFile("two", "C:\\Data\\two.mdf"),
                                         logFile("two_log1", "C:\\Data\\two_log1.ldf", 4096, 100),
                                         logFile("two_log2", "E:\\Logs\\two_log2.ldf", 6144, 100)}),
                        database("nolog", {dataFile("nolog", "C:\\Data\\nolog.mdf")}), busy});
}

class Shrink : public WindowAgainstServer {
protected:
    // If picking the database shows any box, the ASSERT ends this helper; otherwise sent becomes
    // the batch count before OK.
    void startAndChoose(const QString& database, const nlohmann::json& json = catalogue())
    {
        start(json);
        ASSERT_TRUE(chooseDatabase(database).empty());
        sent = batches().size();
    }
    size_t sent = 0;
};

TEST_F(Shrink, TheRoadOfOneShrink)
{
    startAndChoose(QStringLiteral("one"));
    // The log is 8192 KB before the shrink, matching the catalogue.
    ASSERT_EQ(form->Edit6->text(), QStringLiteral("8192 KB"));
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    // The shrink, then the usage read again.
    EXPECT_EQ(batchesSince(sent),
              (std::vector<std::string>{"USE [one]  BACKUP LOG [one] WITH TRUNCATE_ONLY DBCC "
                                        "SHRINKFILE ([one_log], 1)",
                                        "USE [one]  DBCC LOGINFO"}));
    // The size field and the detail entry show the size the server reported.
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    // The detail entry joins the file's path and its size with a bar.
    EXPECT_EQ(form->ComboBox3->text(), QStringLiteral("C:\\Data\\one_log.ldf|1024 KB"));
    // The new size is also read through logSizeSeenElsewhere, so the change is shown outside this
    // window too.
    EXPECT_EQ(logSizeSeenElsewhere(*server, "[one]", "one_log"), "1024 KB");

    // OK again sends the same batch again, with its own message.
    const size_t before = batches().size();
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    // batches()[sent] and [sent + 1] are the first OK's shrink and usage read, so the second OK
    // must repeat them word for word.
    EXPECT_EQ(batchesSince(before),
              (std::vector<std::string>{batches()[sent], batches()[sent + 1]}));
}

TEST_F(Shrink, TheTickedBoxAddsTheNoGrowthClauseRightAfterTheShrink)
{
    startAndChoose(QStringLiteral("two"));
    // Index 1 is two_log2 on E:, so the shrink names that file and not the first one.
    ASSERT_TRUE(chooseLogFile(1).empty());
    gui::click(form->CheckBox1);
    ASSERT_TRUE(form->CheckBox1->isChecked());
    // 007 reaches the batch as typed, leading zeros kept. The sp_dboption call follows the
    // shrink's closing parenthesis with no blank between.
    retype(form->Edit5, QStringLiteral("007"));
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    EXPECT_EQ(batchesSince(sent),
              (std::vector<std::string>{
                  "USE [two]  BACKUP LOG [two] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([two_log2], 007)"
                  "EXEC sp_dboption N'two', 'trunc. log on chkpt.', 'TRUE' ",
                  "USE [two]  DBCC LOGINFO"}));
    EXPECT_EQ(server->log().back()["outcome"], "ok");
    // two_log2 was 6144 KB, already under the 7 MB target, so its size stays.
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("6144 KB")); // already below 7 MB
}

// The tests run in a fixed order; the first failing one is the only one reported.
TEST_F(Shrink, EmptyInputsAreReportedOneAtATimeInOrder)
{
    // No database is picked and three fields are emptied, so only the first check in the order,
    // the server name, is reported.
    start(catalogue());
    retype(form->Edit1, QString());
    retype(form->Edit2, QString());
    retype(form->Edit5, QString());
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("服务器名不能为空"), QMessageBox::Warning));

    // Blanks are not empty.
    retype(form->Edit1, QStringLiteral("   "));
    // Three blanks pass the server-name check, so the user name, still empty, is reported next.
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("用户名不能为空"), QMessageBox::Warning));

    retype(form->Edit1, address());
    retype(form->Edit2, QStringLiteral("sa"));
    // With server and user filled, the missing database is the next failure.
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("数据库名不能为空"), QMessageBox::Warning));

    ASSERT_TRUE(chooseDatabase(QStringLiteral("nolog")).empty());
    // nolog has no log file, so the log-file check fails.
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("Log文件不能为空"), QMessageBox::Warning));

    ASSERT_TRUE(chooseDatabase(QStringLiteral("one")).empty());
    // The target size was emptied at the start, so it is the last check to fail.
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("收缩大小不能为空"), QMessageBox::Warning));

    const size_t before = batches().size();
    retype(form->Edit5, QStringLiteral("2"));
    // The password was never typed: it is not tested.
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    EXPECT_EQ(batchesSince(before).size(), 2u); // the shrink and the usage read
}

TEST_F(Shrink, TheBatchGoesToTheServerConnectedFirst)
{
    startAndChoose(QStringLiteral("one"));
    // Once the login is edited the lists are gone, so OK cannot reach any server.
    gui::click(form->Edit1);
    gui::type(form->Edit1, QStringLiteral("x"));
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("数据库名不能为空"), QMessageBox::Warning));
    // The count is unchanged since the pick, so nothing reached the server.
    EXPECT_EQ(batches().size(), sent);
}

using rows::PrintTo;

// Describes one keystroke into the target size field: its key, its modifiers, the text the event
// carries and the field's expected text afterwards. name labels the instantiated test.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text; // what the keystroke types
    const char* expected;
};

class TargetSizeKeys : public WindowAgainstServer, public testing::WithParamInterface<KeyCase> {};

// The field starts as "1" with the caret at its end.
TEST_P(TargetSizeKeys, OnlyDigitsAreTyped)
{
    start(catalogue());
    // The clipboard holds digits, so a Ctrl+V that got through would change the field.
    QGuiApplication::clipboard()->setText(QStringLiteral("99")); // what Ctrl+V would paste
    gui::click(form->Edit5);
    // With the caret at the end an accepted key appends to the 1, so 7 gives 17.
    form->Edit5->end(false);
    QTest::sendKeyEvent(QTest::Click, form->Edit5, GetParam().key,
                        QString::fromUtf8(GetParam().text), GetParam().modifiers);
    EXPECT_EQ(form->Edit5->text(), QString::fromUtf8(GetParam().expected));
}

// Only ASCII digits are kept. The full-width seven, the punctuation, the blank and Ctrl+V all
// leave 1, and Backspace also leaves 1, unlike Delete in the next test.
INSTANTIATE_TEST_SUITE_P(
    E2e, TargetSizeKeys,
    testing::Values(KeyCase{"digit", Qt::Key_7, Qt::NoModifier, "7", "17"},
                    KeyCase{"zero", Qt::Key_0, Qt::NoModifier, "0", "10"},
                    KeyCase{"letter", Qt::Key_A, Qt::NoModifier, "a", "1"},
                    KeyCase{"blank", Qt::Key_Space, Qt::NoModifier, " ", "1"},
                    KeyCase{"point", Qt::Key_Period, Qt::NoModifier, ".", "1"},
                    KeyCase{"minus", Qt::Key_Minus, Qt::NoModifier, "-", "1"},
                    KeyCase{"full_width_digit", Qt::Key_unknown, Qt::NoModifier, "７", "1"},
                    KeyCase{"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "1"},
                    KeyCase{"ctrl_v", Qt::Key_V, Qt::ControlModifier, "\x16", "1"}),
    rows::name);

TEST_F(Shrink, DeleteStillErasesAndPastedTextIsStoppedByTheWholeNumberTest)
{
    startAndChoose(QStringLiteral("one"));
    gui::click(form->Edit5);
    // With the caret before the 1, Delete removes it and leaves the field empty.
    form->Edit5->home(false);
    gui::press(form->Edit5, Qt::Key_Delete);
    EXPECT_EQ(form->Edit5->text(), QString());

    // A paste from the context menu is not filtered.
    QGuiApplication::clipboard()->setText(QStringLiteral("1); DROP DATABASE x --"));
    // paste() puts the whole text in despite the key filter. Only the whole-number check at OK
    // keeps it out of any batch, and the unchanged count shows nothing was sent.
    form->Edit5->paste();
    ASSERT_EQ(form->Edit5->text(), QStringLiteral("1); DROP DATABASE x --"));
    EXPECT_TRUE(
        oneBox(pressOk(), kCaption, QStringLiteral("收缩大小必须是整数"), QMessageBox::Warning));
    EXPECT_EQ(batches().size(), sent);
}

// Names that need delimiting reach the server as exactly those names.
struct NameCase {
    // name labels the test. batch is the shrink batch expected when the box is ticked.
    const char* name;
    const char* database;
    const char* logFile;
    const char* batch;
};

class AwkwardNames : public WindowAgainstServer, public testing::WithParamInterface<NameCase> {};

TEST_P(AwkwardNames, AreListedChosenAndShrunk)
{
    const QString name = QString::fromUtf8(GetParam().database);
    start(catalogueOf(
        {database(GetParam().database, {dataFile("d", "C:\\d.mdf"),
                                        logFile(GetParam().logFile, "C:\\l.ldf", 4096, 10)})}));
    ASSERT_TRUE(chooseDatabase(name).empty());
    ASSERT_EQ(form->ComboBox2->text(), QString::fromUtf8(GetParam().logFile));
    const size_t before = batches().size();
    // The box is ticked so that the batch also carries sp_dboption, where the name appears as a
    // string rather than in brackets.
    gui::click(form->CheckBox1);
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    ASSERT_EQ(batchesSince(before).size(), 2u); // the shrink and the usage read
    EXPECT_EQ(batchesSince(before).front(), GetParam().batch);
    EXPECT_EQ(server->log().back()["outcome"], "ok");
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

// Brackets delimit the names in USE, BACKUP and SHRINKFILE, and a ] inside is doubled, as in a]]b.
// In the N'...' string a quote is doubled instead, as in o''brien, and a bracket is left as it is.
INSTANTIATE_TEST_SUITE_P(
    E2e, AwkwardNames,
    testing::Values(
        NameCase{"blank", "my db", "my log",
                 "USE [my db]  BACKUP LOG [my db] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([my log], 1)"
                 "EXEC sp_dboption N'my db', 'trunc. log on chkpt.', 'TRUE' "},
        NameCase{
            "hyphen", "web-shop", "web-shop_log",
            "USE [web-shop]  BACKUP LOG [web-shop] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
            "([web-shop_log], 1)EXEC sp_dboption N'web-shop', 'trunc. log on chkpt.', 'TRUE' "},
        NameCase{"quote", "o'brien", "o'brien_log",
                 "USE [o'brien]  BACKUP LOG [o'brien] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                 "([o'brien_log], 1)EXEC sp_dboption N'o''brien', 'trunc. log on chkpt.', 'TRUE' "},
        NameCase{"bracket", "a]b", "x]y",
                 "USE [a]]b]  BACKUP LOG [a]]b] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([x]]y], 1)"
                 "EXEC sp_dboption N'a]b', 'trunc. log on chkpt.', 'TRUE' "},
        NameCase{
            "reserved_word", "select", "backup",
            "USE [select]  BACKUP LOG [select] WITH TRUNCATE_ONLY DBCC SHRINKFILE ([backup], 1)"
            "EXEC sp_dboption N'select', 'trunc. log on chkpt.', 'TRUE' "},
        NameCase{"chinese", "销售数据", "销售日志",
                 "USE [销售数据]  BACKUP LOG [销售数据] WITH TRUNCATE_ONLY DBCC SHRINKFILE "
                 "([销售日志], 1)"
                 "EXEC sp_dboption N'销售数据', 'trunc. log on chkpt.', 'TRUE' "}),
    rows::name);

TEST_F(Shrink, AFileThatCannotReachTheTargetIsReportedWithTheServersReason)
{
    // busy's log is held by an active transaction, so after the shrink it stays above the target.
    startAndChoose(QStringLiteral("busy"));
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // The first line gives the size the server still reports, 6000 KB; the second carries the
    // server's own message.
    const QStringList lines = boxes[0].text.split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Cannot shrink log file")))
        << lines[1].toStdString();
    // The context-change message that USE produces is kept out of the box.
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("Changed database context")));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("6000 KB"));
}

TEST_F(Shrink, ADroppedConnectionIsAnErrorAndTheNextOkConnectsAgain)
{
    nlohmann::json json = catalogue();
    // drop_on_batch is 4, which counts the list, the log files and the usage before the shrink, so
    // the connection drops on the shrink itself.
    json["faults"]["drop_on_batch"] = 4; // the list, the log files, their usage, the shrink
    startAndChoose(QStringLiteral("one"), json);
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    // A failure box carries the application title and a critical icon, not the caption used by the
    // input checks.
    EXPECT_EQ(boxes[0].caption, Application::title());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);

    // The next OK connects again and succeeds.
    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

TEST_F(Shrink, ARejectedNoGrowthClauseIsAnErrorNotASuccess)
{
    nlohmann::json json = catalogue();
    json["databases"][1]["dboption_denied"] = true; // "one"
    startAndChoose(QStringLiteral("one"), json);
    gui::click(form->CheckBox1);
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application::title());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    // The server's refusal is shown exactly as it was sent.
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("User does not have permission to perform this action."));
    // The shrink before the clause ran and keeps its effect, and the size field says so.
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    EXPECT_EQ(logSizeSeenElsewhere(*server, "[one]", "one_log"), "1024 KB");
}

TEST_F(Shrink, AnAnswerDelayedPastTheCommandTimeOutIsAnErrorAndTheWindowWorksOn)
{
    nlohmann::json json = catalogue();
    // Only the fourth batch, the shrink, is held for 6 seconds, which is past the 2-second
    // time-out set below.
    json["faults"]["batch_delay_s"] = 6;
    json["faults"]["delay_batches"] = {4}; // the list, the log files, their usage, the shrink
    startAndChoose(QStringLiteral("one"), json);
    form->Query.setCommandTimeout(2); // the default's 30 seconds are told once, elsewhere
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application::title());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Timeout expired")))
        << boxes[0].text.toStdString();
    // The shrink was cancelled; the usage was read again after it.
    const auto log = server->log();
    ASSERT_GE(log.size(), 2u);
    // The second-last entry is the shrink, marked cancelled; the last is the usage read after it.
    EXPECT_TRUE(log[log.size() - 2].value("cancelled", false));

    EXPECT_TRUE(oneShrinkBox(pressOk(), kCaption, kDone, QMessageBox::Information));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

} // namespace
} // namespace e2e
