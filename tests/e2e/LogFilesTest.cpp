// Choosing a database lists its log files; choosing a log file shows its path and size.
#include "WindowAgainstServer.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

namespace e2e {
namespace {

// Builds the catalogue every test in this file starts from: three plain databases ("one", "two"
// with two log files, "nolog" with none) and four more that each bend one field of the sp_helpfile
// rows.
nlohmann::json catalogue()
{
    nlohmann::json oddUsage = database(
        "odd", {dataFile("odd", "C:\\odd.mdf"), logFile("upper", "C:\\upper.ldf", 1024),
                logFile("blank", "C:\\blank.ldf", 1024), logFile("real", "C:\\real.ldf", 1024)});
    // Only the third log file, "real", keeps the usage logFile gives it; these two differ from it
    // in case or by a trailing blank, and the test below expects "real" alone in the list.
    oddUsage["files"][1]["usage"] = "Log only";
    oddUsage["files"][2]["usage"] = "log only ";

    nlohmann::json padded =
        database("padded", {dataFile("padded", "C:\\padded.mdf"),
                            logFile("  pad_log\t", "  C:\\My Logs\\pad log.ldf \r\n", 1024)});
    // The size arrives padded on both sides; the window must show it trimmed as "1024 KB".
    padded["files"][1]["size"] = "  1024 KB  ";

    nlohmann::json longSize = database("longsize", {logFile("ls_log", "C:\\ls.ldf", 1024)});
    // 70 one-byte characters plus 50 characters of three bytes each make 220 bytes in UTF-8,
    // enough to force the display cut tested below.
    std::string longText(70, 'x');
    for (int i = 0; i < 50; ++i) {
        longText += "大";
    }
    longSize["files"][0]["size"] = longText;

    // The first log file's path is only blanks and the second's size is one blank, so each field
    // can be seen empty in turn.
    nlohmann::json emptyParts =
        database("empties", {logFile("e1", "   ", 1024), logFile("e2", "C:\\e2.ldf", 1024)});
    emptyParts["files"][1]["size"] = " ";

    return catalogueOf({database("one", {dataFile("one", "C:\\Data\\one.mdf"),
                                         logFile("one_log", "C:\\Data\\one_log.ldf", 2048)}),
                        database("two", {dataFile("two", "C:\\Data\\two.mdf"),
                                         logFile("two_log1", "C:\\Data\\two_log1.ldf", 1024),
                                         logFile("two_log2", "E:\\Logs\\two_log2.ldf", 3072)}),
                        database("nolog", {dataFile("nolog", "C:\\Data\\nolog.mdf")}), oddUsage,
                        padded, longSize, emptyParts});
}

using LogFiles = WindowAgainstServer;

TEST_F(LogFiles, ADatabaseWithOneLogFileShowsItChosen)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("one")).empty());
    EXPECT_EQ(items(form->ComboBox2), QStringList{QStringLiteral("one_log")});
    EXPECT_EQ(form->ComboBox2->text(), QStringLiteral("one_log"));
    EXPECT_EQ(items(form->ComboBox3), QStringList{QStringLiteral("C:\\Data\\one_log.ldf|2048 KB")});
    EXPECT_EQ(form->ComboBox3->selectedIndex(), 0);
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("C:\\Data\\one_log.ldf"));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("2048 KB"));
    // Choosing a database sends exactly two batches: the file list, then the VLF read, each
    // prefixed by USE with the bracketed name.
    EXPECT_EQ(batchesSince(1), (std::vector<std::string>{"USE [one]  EXEC sp_helpfile ",
                                                         "USE [one]  DBCC LOGINFO"}));
}

TEST_F(LogFiles, PickingTheSecondLogFileShowsItsPathAndSize)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("two")).empty());
    EXPECT_EQ(items(form->ComboBox2),
              (QStringList{QStringLiteral("two_log1"), QStringLiteral("two_log2")}));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    // Counted so that picking another log file can be shown to reuse what the database's read
    // already returned.
    const size_t sent = batches().size();

    ASSERT_TRUE(chooseLogFile(1).empty());
    EXPECT_EQ(form->ComboBox2->text(), QStringLiteral("two_log2"));
    EXPECT_EQ(form->ComboBox3->selectedIndex(), 1);
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("E:\\Logs\\two_log2.ldf"));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("3072 KB"));
    EXPECT_EQ(batches().size(), sent); // nothing asked of the server

    // Another database: both lists rebuilt, its first log file chosen.
    ASSERT_TRUE(chooseDatabase(QStringLiteral("one")).empty());
    // Choosing another database resets the log file choice to its first row rather than keeping
    // index 1.
    EXPECT_EQ(form->ComboBox2->selectedIndex(), 0);
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("C:\\Data\\one_log.ldf"));
}

TEST_F(LogFiles, ADatabaseWithoutLogRowLeavesEverythingEmpty)
{
    start(catalogue());
    // "two" is chosen first so that the empty fields prove they were cleared, not merely never
    // filled.
    ASSERT_TRUE(chooseDatabase(QStringLiteral("two")).empty());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("nolog")).empty());
    EXPECT_EQ(form->ComboBox2->itemCount(), 0);
    EXPECT_EQ(form->ComboBox3->itemCount(), 0);
    EXPECT_EQ(form->ComboBox3->text(), QString());
    EXPECT_EQ(form->Edit4->text(), QString());
    EXPECT_EQ(form->Edit6->text(), QString());
}

TEST_F(LogFiles, OnlyAUsageOfExactlyLogOnlyMakesALogFile)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("odd")).empty());
    EXPECT_EQ(items(form->ComboBox2), QStringList{QStringLiteral("real")});
}

// A logical name is kept exactly, for it goes back to the server; the path and size are only
// shown, trimmed, with their inner blanks.
TEST_F(LogFiles, NamesArriveExactlyPathsAndSizesTrimmedWithInnerBlanksKept)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("padded")).empty());
    // names() gives the logical name as held for sending back; items() gives the displayed text,
    // where the leading blanks and tab appear as visible symbols.
    EXPECT_EQ(names(form->ComboBox2), QStringList{QStringLiteral("  pad_log\t")});
    EXPECT_EQ(items(form->ComboBox2), QStringList{QStringLiteral("␠␠pad_log␉")});
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("C:\\My Logs\\pad log.ldf"));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
}

TEST_F(LogFiles, ALongSizeIsCutForDisplayOnlyAndNeverInsideACharacter)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("longsize")).empty());
    // Built from the same character the catalogue appends; the log file list keeps the size whole,
    // and only Edit6 is cut.
    const QString whole = QString(70, u'x') + QString(50, QChar(0x5927));
    EXPECT_EQ(form->ComboBox3->text(), QStringLiteral("C:\\ls.ldf|") + whole);
    // 70 bytes of "x" and 43 characters of three bytes: 199 bytes; a 44th would need 202.
    EXPECT_EQ(form->Edit6->text(), whole.left(70 + 43));
}

TEST_F(LogFiles, AnEmptyPathOrSizeShowsAsEmpty)
{
    start(catalogue());
    ASSERT_TRUE(chooseDatabase(QStringLiteral("empties")).empty());
    // An all-blank path trims to nothing, leaving only the separator before the size.
    EXPECT_EQ(form->ComboBox3->text(), QStringLiteral("|1024 KB"));
    EXPECT_EQ(form->Edit4->text(), QString());
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));
    ASSERT_TRUE(chooseLogFile(1).empty());
    // With the second file, the blank size trims to nothing after the separator while its path
    // shows in full.
    EXPECT_EQ(form->ComboBox3->text(), QStringLiteral("C:\\e2.ldf|"));
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("C:\\e2.ldf"));
    EXPECT_EQ(form->Edit6->text(), QString());
}

TEST_F(LogFiles, AFailedQueryShowsItsErrorAndLeavesNothingStale)
{
    nlohmann::json json = catalogue();
    json["faults"]["drop_on_batch"] =
        4; // the list, the first database's files and usage, then this one
    // With the fault, the connection drops on the fourth batch, which is the file list asked for
    // when "one" is chosen after "two".
    start(json);
    ASSERT_TRUE(chooseDatabase(QStringLiteral("two")).empty());
    ASSERT_EQ(form->ComboBox2->itemCount(), 2);

    // The failed choice still leaves "one" in the database box, while every log field is emptied
    // so none of "two"'s rows remain.
    const auto boxes = chooseDatabase(QStringLiteral("one"));
    EXPECT_TRUE(oneBox(boxes, Application::title(),
                       QStringLiteral("Unexpected EOF from the server."), QMessageBox::Critical));
    EXPECT_EQ(form->ComboBox1->text(), QStringLiteral("one"));
    EXPECT_EQ(form->ComboBox2->itemCount(), 0);
    EXPECT_EQ(form->ComboBox3->itemCount(), 0);
    EXPECT_EQ(form->Edit4->text(), QString());
    EXPECT_EQ(form->Edit6->text(), QString());

    // OK can no longer pair this database with the other's log file.
    const auto ok = pressOk();
    // The warning comes because the log file field is now empty, not from the server.
    EXPECT_TRUE(oneBox(ok, QStringLiteral("提示"), QStringLiteral("Log文件不能为空"),
                       QMessageBox::Warning));
}

TEST_F(LogFiles, AMissingColumnShowsTheQuerysErrorAndLeavesNothingStale)
{
    nlohmann::json json = catalogue();
    // The fault leaves the size column out of sp_helpfile's reply, and the query's own error text
    // is shown in the box.
    json["faults"]["helpfile_omit"] = {"size"};
    start(json);
    const auto boxes = chooseDatabase(QStringLiteral("one"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application::title());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Query: Field 'size' not found."));
    // A missing column empties the same fields a dropped connection does.
    EXPECT_EQ(form->ComboBox2->itemCount(), 0);
    EXPECT_EQ(form->ComboBox3->itemCount(), 0);
    EXPECT_EQ(form->Edit4->text(), QString());
    EXPECT_EQ(form->Edit6->text(), QString());
}

} // namespace
} // namespace e2e
