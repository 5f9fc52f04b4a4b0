// Names that are legal but hostile: blanks and tabs at the start, line breaks, bidirectional
// overrides, characters outside the BMP, the longest names, brackets and quotes. Picking such a
// database acts on exactly that database, never on the one whose name reads like it, and the
// lists show each name so that it reads as itself.
#include "WindowAgainstServer.h"
#include "rows/RowName.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <algorithm>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QToolTip>

namespace e2e {
namespace {

using rows::PrintTo;

struct Hostile {
    const char* name;
    std::string database; // UTF-8, exactly as the server holds it
    QString shown;        // in the database list
    std::string ident;    // the name as the batches must carry it
    std::string literal;
    std::string log; // the logical name of its log
    QString logShown;
    std::string logIdent;
    std::string neighbour; // a database whose name reads like this one's; empty: none
};

const std::string kAscii128 = "L" + std::string(126, 'x') + "R";
std::string chinese128()
{
    std::string name;
    for (int i = 0; i < 128; ++i) {
        name += "库";
    }
    return name;
}

// clang-format off
const Hostile kHostile[] = {
    {"leading_blank", " lead", QStringLiteral("␠lead"), "[ lead]", "N' lead'",
     "lead_log", QStringLiteral("lead_log"), "[lead_log]", "lead"},
    {"leading_tab", "\tTabbed", QStringLiteral("␉Tabbed"), "[\tTabbed]", "N'\tTabbed'",
     " log", QStringLiteral("␠log"), "[ log]", ""},
    {"line_break_inside", "two\nlines", QStringLiteral("two␊lines"), "[two\nlines]",
     "N'two\nlines'", "a]b'c", QStringLiteral("a]b'c"), "[a]]b'c]", ""},
    {"right_to_left_override", "\u202E" "evil", QStringLiteral("<U+202E>evil"),
     "[\u202E" "evil]", "N'\u202E" "evil'", "evil_log", QStringLiteral("evil_log"), "[evil_log]",
     "live"},
    {"outside_the_bmp", "db😀", QStringLiteral("db😀"), "[db😀]", "N'db😀'", "日志😀",
     QStringLiteral("日志😀"), "[日志😀]", ""},
    {"combining_accent", "cafe\u0301", QStringLiteral("cafe\u0301"), "[cafe\u0301]",
     "N'cafe\u0301'", "cafe_log", QStringLiteral("cafe_log"), "[cafe_log]", ""},
    {"ascii_128", kAscii128, QString::fromStdString(kAscii128), "[" + kAscii128 + "]",
     "N'" + kAscii128 + "'", "long_log", QStringLiteral("long_log"), "[long_log]", ""},
    {"chinese_128", chinese128(), QString::fromStdString(chinese128()), "[" + chinese128() + "]",
     "N'" + chinese128() + "'", "库_log", QStringLiteral("库_log"), "[库_log]", ""},
    {"closing_bracket", "]", QStringLiteral("]"), "[]]]", "N']'", "]", QStringLiteral("]"),
     "[]]]", ""},
    {"quotes", "it's \"q\"", QStringLiteral("it's \"q\""), "[it's \"q\"]", "N'it''s \"q\"'",
     "it's_log", QStringLiteral("it's_log"), "[it's_log]", ""},
};
// clang-format on

nlohmann::json hostileDatabase(const std::string& name, const std::string& log, int index)
{
    const std::string path = "C:\\Data\\h" + std::to_string(index);
    return database(name, {dataFile("data" + std::to_string(index), path + ".mdf"),
                           logFile(log, path + ".ldf", 8192, 5000)});
}

nlohmann::json hostileCatalogue(const std::string& version)
{
    nlohmann::json databases = nlohmann::json::array();
    int index = 0;
    for (const Hostile& h : kHostile) {
        databases.push_back(hostileDatabase(h.database, h.log, ++index));
        if (!h.neighbour.empty()) {
            // The neighbour's log has the same logical name where it can: only the database
            // tells the two files apart.
            databases.push_back(hostileDatabase(h.neighbour, h.log, ++index));
        }
    }
    return catalogueOf(std::move(databases), "", version);
}

struct Generation {
    const char* name;
    const char* version;
    bool switchesModel;
};

const Generation kGenerations[] = {
    {"sql2000", "8.00.2039", false},
    {"sql2005", "9.00.5000.00", false},
    {"sql2022", "16.0.4085.2", true},
};

struct NameCase {
    std::string name;
    Generation generation;
    Hostile hostile;
};

std::vector<NameCase> nameCases()
{
    std::vector<NameCase> cases;
    for (const Generation& g : kGenerations) {
        for (const Hostile& h : kHostile) {
            cases.push_back({std::string(g.name) + "_" + h.name, g, h});
        }
    }
    return cases;
}

class HostileName : public WindowAgainstServer, public testing::WithParamInterface<NameCase> {};

TEST_P(HostileName, IsShownAsItselfAndEveryBatchCarriesItExactly)
{
    const Generation& g = GetParam().generation;
    const Hostile& h = GetParam().hostile;
    const QString database = QString::fromStdString(h.database);
    start(hostileCatalogue(g.version));

    ASSERT_TRUE(openDatabaseList().empty());
    const int row = names(form->ComboBox1).indexOf(database);
    ASSERT_GE(row, 0);
    EXPECT_EQ(items(form->ComboBox1).at(row), h.shown);

    const size_t listed = batches().size();
    ASSERT_TRUE(chooseDatabase(database).empty());
    EXPECT_EQ(form->ComboBox1->text(), database);
    const std::string usage = usageRead(g.version, h.ident, h.literal);
    EXPECT_EQ(batchesSince(listed),
              (std::vector<std::string>{"USE " + h.ident + "  EXEC sp_helpfile ", usage}));
    EXPECT_EQ(names(form->ComboBox2), QStringList{QString::fromStdString(h.log)});
    EXPECT_EQ(items(form->ComboBox2), QStringList{h.logShown});
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("8192 KB"));

    const size_t picked = batches().size();
    const auto boxes = pressOk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information) << boxes[0].text.toStdString();
    std::vector<std::string> expected;
    if (g.switchesModel) {
        expected = {stateRead(true, h.literal),
                    "USE " + h.ident + "  ALTER DATABASE " + h.ident +
                        " SET RECOVERY SIMPLE CHECKPOINT DBCC SHRINKFILE (" + h.logIdent +
                        ", 1) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = " +
                        h.literal + " ALTER DATABASE " + h.ident + " SET RECOVERY FULL"};
    } else {
        expected = {"USE " + h.ident + "  BACKUP LOG " + h.ident +
                    " WITH TRUNCATE_ONLY DBCC SHRINKFILE (" + h.logIdent + ", 1)"};
    }
    expected.push_back(usage);
    EXPECT_EQ(batchesSince(picked), expected);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("1024 KB"));

    // The server shrank the picked database's log, and only that one.
    EXPECT_EQ(logSizeSeenElsewhere(*server, h.ident, h.log), "1024 KB");
    if (!h.neighbour.empty()) {
        EXPECT_EQ(logSizeSeenElsewhere(*server, "[" + h.neighbour + "]", h.log), "8192 KB");
        if (g.switchesModel) {
            EXPECT_EQ(modelSeenElsewhere(*server, "N'" + h.neighbour + "'"), "FULL");
            EXPECT_EQ(modelSeenElsewhere(*server, h.literal), "FULL");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, HostileName, testing::ValuesIn(nameCases()), rows::name);

class LookAlikes : public WindowAgainstServer {
protected:
    QImage faceShowing(const QString& database)
    {
        EXPECT_TRUE(chooseDatabase(database).empty());
        return form->ComboBox1->grab().toImage();
    }
};

// What the operator sees, drawn: names that read alike when shown raw are drawn apart.
TEST_F(LookAlikes, AreDrawnApartInTheClosedList)
{
    start(hostileCatalogue("16.0.4085.2"));
    EXPECT_NE(faceShowing(QStringLiteral(" lead")), faceShowing(QStringLiteral("lead")));
    EXPECT_NE(faceShowing(QStringLiteral("\u202E"
                                         "evil")),
              faceShowing(QStringLiteral("live")));
}

TEST_F(LookAlikes, ANameWiderThanTheListShowsWholeInItsTooltip)
{
    start(hostileCatalogue("16.0.4085.2"));
    const QString longName = QString::fromStdString(kAscii128);
    ASSERT_TRUE(chooseDatabase(longName).empty());
    QWidget* list = form->ComboBox1;
    QHelpEvent wide(QEvent::ToolTip, QPoint(10, 5), list->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(list, &wide);
    EXPECT_EQ(QToolTip::text(), longName);

    // A name that fits needs no tooltip: the one shown goes (after the toolkit's short delay).
    ASSERT_TRUE(chooseDatabase(QStringLiteral("lead")).empty());
    QHelpEvent fits(QEvent::ToolTip, QPoint(10, 5), list->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(list, &fits);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

} // namespace
} // namespace e2e
