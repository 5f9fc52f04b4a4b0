// The grow dialog on its own: what it shows of the file, the forecast that follows the typing,
// and its OK, which refuses in place and accepts a plan.
#include "ResizeDialog.h"

#include "gui/Operator.h"
#include "rows/RowName.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

using rows::PrintTo;

ResizeDialog::File file(std::optional<qint64> vlfs)
{
    return {QStringLiteral(" grow_log"), QStringLiteral("1024 KB"), vlfs, 512,
            workflow::VlfRule::From2014};
}

struct ForecastRow {
    const char* name;
    const char* typed;
    std::optional<qint64> vlfs;
    QString forecast;
};

class Forecast : public testing::TestWithParam<ForecastRow> {};

TEST_P(Forecast, FollowsWhatIsTyped)
{
    const ForecastRow& row = GetParam();
    ResizeDialog dialog(file(row.vlfs), nullptr);
    dialog.show();
    gui::type(dialog.newSizeEdit(), QString::fromUtf8(row.typed));
    EXPECT_EQ(dialog.forecastLabel()->text(), row.forecast);
}

INSTANTIATE_TEST_SUITE_P(
    ResizeDialog, Forecast,
    testing::Values(
        ForecastRow{"Steps", "20000", 4,
                    QStringLiteral("将分 3 步增长（每步至多 8000 MB），增长后共约 52 个 VLF。")},
        ForecastRow{"OneStep", "512", 4,
                    QStringLiteral("将分 1 步增长（每步至多 8000 MB），增长后共约 12 个 VLF。")},
        ForecastRow{"VlfsNotRead", "512", std::nullopt,
                    QStringLiteral("将分 1 步增长（每步至多 8000 MB），新增约 8 个 VLF。")},
        ForecastRow{"NotLarger", "1", 4, QString()}, ForecastRow{"NotANumber", "5x", 4, QString()},
        ForecastRow{"Empty", "", 4, QString()}),
    rows::name);

TEST(ResizeDialog, ShowsTheFileAndOffersItsGrowth)
{
    ResizeDialog dialog(file(4), nullptr);
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("调整Log文件大小"));
    EXPECT_TRUE(texts.contains(QStringLiteral("␠grow_log"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("1024 KB")));
    EXPECT_TRUE(texts.contains(QStringLiteral("4 个")));
    EXPECT_EQ(dialog.newSizeEdit()->text(), QString());
    EXPECT_EQ(dialog.growthEdit()->text(), QStringLiteral("512"));
}

TEST(ResizeDialog, OkRefusesInPlaceThenAcceptsThePlan)
{
    ResizeDialog dialog(file(4), nullptr);
    dialog.show();
    gui::type(dialog.newSizeEdit(), QStringLiteral("1"));
    // The warning's text, read and closed from its own loop (the dialog itself stays).
    QString warning;
    QTimer::singleShot(0, [&warning] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                warning = box->text();
                box->accept();
            }
        }
    });
    dialog.accept();
    EXPECT_EQ(warning, QStringLiteral("新的大小必须大于现在的大小（1024 KB）"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.plan());

    dialog.newSizeEdit()->setText(QStringLiteral("20000"));
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.plan());
    EXPECT_EQ(dialog.plan()->stepsMb, (std::vector<qint64>{8001, 16001, 20000}));
    EXPECT_EQ(dialog.plan()->growthMb, 512);
}

TEST(ResizeDialog, EscapeCancels)
{
    ResizeDialog dialog(file(4), nullptr);
    gui::showWindow(&dialog);
    gui::type(dialog.newSizeEdit(), QStringLiteral("20000"));
    gui::press(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.plan());
}

} // namespace
