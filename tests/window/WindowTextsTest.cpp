// Every text of the main window fits its control in the window's own font, in whatever language
// the test program makes the window speak (Chinese in the window tests, English in the English
// ones), and the window keeps its size. In English no Chinese character is left anywhere.
#include "Unit1.h"
#include "gui/Han.h"
#include "gui/Operator.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"
#include "widgets/Language.h"

#include <gtest/gtest.h>
#include <memory>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

TEST(WindowTexts, FitTheirControlsInTheWindowsSize)
{
    TForm1 form;
    gui::showWindow(&form);
    EXPECT_EQ(form.size(), QSize(389, 282));
    const bool english = forcedLanguage() == Language::English;
    QStringList texts{form.windowTitle()};

    const QRect window = form.rect();
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
        texts << label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
        EXPECT_TRUE(window.contains(label->geometry()));
    }
    for (const QCheckBox* box : form.findChildren<QCheckBox*>()) {
        SCOPED_TRACE(box->text().toStdString());
        texts << box->text();
        EXPECT_LE(box->sizeHint().width(), box->width());
        EXPECT_TRUE(window.contains(box->geometry()));
    }
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        texts << button->text() << button->toolTip();
        // The face's text and a margin on either side of it.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width());
    }
    // A label names the field to its right: it ends before the field begins.
    const std::pair<QLabel*, QWidget*> named[] = {
        {form.Label1, form.Edit1},     {form.Label2, form.Edit2},     {form.Label3, form.Edit3},
        {form.Label4, form.ComboBox1}, {form.Label7, form.ComboBox2}, {form.Label8, form.Edit4},
        {form.Label9, form.Edit6},     {form.Label10, form.Edit7},    {form.Label5, form.Edit5}};
    for (const auto& [label, field] : named) {
        EXPECT_LT(label->geometry().right(), field->geometry().left())
            << label->text().toStdString();
    }
    EXPECT_LT(form.Edit5->geometry().right(), form.Label6->geometry().left());

    if (english) {
        for (const QString& text : texts) {
            EXPECT_FALSE(gui::hasHan(text)) << text.toStdString();
        }
    }
}

} // namespace
