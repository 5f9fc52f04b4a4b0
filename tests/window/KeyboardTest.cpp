// Tab, Enter and Escape as the operator uses them on the window.
#include "WindowFixture.h"
#include "rows/RowName.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <QApplication>
#include <QPushButton>

namespace {

// The focus cycle seen from the starting field Edit1: one Tab per entry walks every other entry
// and returns to Edit1, and Backtab walks the same ring backwards.
const QStringList cycle = {"Edit1",     "Edit2",     "Edit3",     "Edit5", "Button2", "Button3",
                           "ComboBox1", "CheckBox1", "ComboBox2", "Edit4", "Edit6",   "Edit7"};

// Gives the object name of the widget holding the focus, or an empty string when no widget has it,
// so a lost focus fails the comparison instead of dereferencing null.
QString focused()
{
    QWidget* widget = QApplication::focusWidget();
    return widget ? widget->objectName() : QString();
}

TEST_F(WindowTest, TabVisitsTheStoredOrderAndWraps)
{
    ASSERT_EQ(focused(), "Edit1");
    QStringList forward;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        gui::press(Qt::Key_Tab);
        forward << focused();
    }
    // Twelve Tabs from Edit1 reach entries 1 to 11 and then wrap back to Edit1, which is the cycle
    // without its first name plus "Edit1" at the end.
    EXPECT_EQ(forward, cycle.mid(1) + QStringList{"Edit1"});

    QStringList backward;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
        gui::press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused();
    }
    // The forward loop ended on Edit1, so the first Backtab lands on Edit7 and the twelfth on
    // Edit1, which is exactly the cycle reversed.
    QStringList reversed(cycle.rbegin(), cycle.rend());
    EXPECT_EQ(backward, reversed);
}

TEST_F(WindowTest, EditEnteredByTabSelectsItsWholeText)
{
    // The text is set before the field is entered, so the selection seen below comes from entering
    // by Tab and not from typing.
    form->Edit2->setText("administrator");
    gui::press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "Edit2");
    EXPECT_EQ(form->Edit2->selectedText(), "administrator");
    // Typing over the whole selection replaces it, so "administrator" becomes "x" and nothing is
    // appended.
    gui::type("x");
    EXPECT_EQ(form->Edit2->text(), "x");
}

TEST_F(WindowTest, CtrlTabDoesNotMoveTheFocus)
{
    // Ctrl+Tab leaves the focus where it started, on Edit1.
    gui::press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), "Edit1");
}

enum class ListState { Closed, Open };

using rows::PrintTo;

// One Enter case: the control given the focus, the modifiers sent with the key, whether its list
// is opened first, and how many clicks of Button2 and Button3 the key must cause; key stays Return
// except in the keypad row.
struct EnterRow {
    const char* name;
    const char* control;
    Qt::KeyboardModifiers modifiers;
    ListState list;
    int button2Presses;
    int button3Presses;
    Qt::Key key = Qt::Key_Return;
};

class EnterTest : public WindowTest, public ::testing::WithParamInterface<EnterRow> {};

TEST_P(EnterTest, PressesTheRightButtonOrNone)
{
    const EnterRow& row = GetParam();
    int button2 = 0;
    int button3 = 0;
    // The form is the context object, so these counting connections end with the form.
    QObject::connect(form->Button2, &QPushButton::clicked, form.get(), [&] { ++button2; });
    QObject::connect(form->Button3, &QPushButton::clicked, form.get(), [&] { ++button3; });

    QWidget* target = control(row.control);
    target->setFocus(Qt::TabFocusReason);
    // Null unless the focused control is a DropDownList; every row with ListState::Open names a
    // combo box, so the calls below only run on one.
    auto* list = qobject_cast<DropDownList*>(target);
    if (row.list == ListState::Open) {
        // The list gets an item so that it has something to show when opened.
        list->appendItem("master");
        gui::openList(list, gui::By::Keyboard);
        ASSERT_TRUE(list->isOpen());
    }

    gui::press(row.key, row.modifiers);

    EXPECT_EQ(button2, row.button2Presses);
    EXPECT_EQ(button3, row.button3Presses);
    // Whether or not it was opened first, a list must be closed after Enter.
    if (list) {
        EXPECT_FALSE(list->isOpen());
    }
    // Button3 closes the window; nothing else does.
    EXPECT_EQ(form->isVisible(), row.button3Presses == 0);
}

// Read together, the rows say: plain Enter, or keypad Enter, on any control presses Button2 once,
// except on Button3, which presses itself; an open list takes the Enter and presses nothing;
// Shift, Ctrl or Alt with Enter presses nothing.
constexpr auto none = Qt::NoModifier;
const EnterRow enterRows[] = {
    {"Edit1", "Edit1", none, ListState::Closed, 1, 0},
    {"Edit2", "Edit2", none, ListState::Closed, 1, 0},
    {"Edit3", "Edit3", none, ListState::Closed, 1, 0},
    {"Edit5", "Edit5", none, ListState::Closed, 1, 0},
    {"ReadOnlyEdit4", "Edit4", none, ListState::Closed, 1, 0},
    {"ReadOnlyEdit6", "Edit6", none, ListState::Closed, 1, 0},
    {"ReadOnlyEdit7", "Edit7", none, ListState::Closed, 1, 0},
    {"CheckBox1", "CheckBox1", none, ListState::Closed, 1, 0},
    {"ClosedComboBox1", "ComboBox1", none, ListState::Closed, 1, 0},
    {"ClosedComboBox2", "ComboBox2", none, ListState::Closed, 1, 0},
    {"Button2", "Button2", none, ListState::Closed, 1, 0},
    {"Button3EndsTheProgram", "Button3", none, ListState::Closed, 0, 1},
    {"KeypadEnterOnEdit1", "Edit1", Qt::KeypadModifier, ListState::Closed, 1, 0, Qt::Key_Enter},
    {"OpenComboBox1OnlyCloses", "ComboBox1", none, ListState::Open, 0, 0},
    {"OpenComboBox2OnlyCloses", "ComboBox2", none, ListState::Open, 0, 0},
    {"ShiftOnEdit1", "Edit1", Qt::ShiftModifier, ListState::Closed, 0, 0},
    {"CtrlOnEdit1", "Edit1", Qt::ControlModifier, ListState::Closed, 0, 0},
    {"AltOnEdit1", "Edit1", Qt::AltModifier, ListState::Closed, 0, 0},
    {"ShiftOnButton2", "Button2", Qt::ShiftModifier, ListState::Closed, 0, 0},
    {"CtrlOnButton3", "Button3", Qt::ControlModifier, ListState::Closed, 0, 0},
    {"AltOnButton3", "Button3", Qt::AltModifier, ListState::Closed, 0, 0},
    {"ShiftOnClosedComboBox1", "ComboBox1", Qt::ShiftModifier, ListState::Closed, 0, 0},
    {"CtrlOnCheckBox1", "CheckBox1", Qt::ControlModifier, ListState::Closed, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, EnterTest, ::testing::ValuesIn(enterRows), rows::name);

class EscapeTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapeTest, RunsNothingAndChangesNothing)
{
    // Both buttons count into one number, since Escape must click neither.
    int presses = 0;
    QObject::connect(form->Button2, &QPushButton::clicked, form.get(), [&] { ++presses; });
    QObject::connect(form->Button3, &QPushButton::clicked, form.get(), [&] { ++presses; });
    QChar typed;
    // The receiver gets the character by reference; typed stays null unless Escape reaches Edit5
    // as a typed character.
    QObject::connect(form->Edit5, &Edit::keyPress, form.get(), [&](QChar& key) { typed = key; });
    QWidget* target = control(GetParam());
    target->setFocus(Qt::TabFocusReason);

    gui::press(Qt::Key_Escape);

    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(typed.isNull());
    EXPECT_TRUE(form->isVisible());
    // Escape must not move the focus off the control it was given.
    EXPECT_EQ(QApplication::focusWidget(), target);
    // Edit5 starts with "1", so this shows Escape left its text unchanged.
    EXPECT_EQ(form->Edit5->text(), "1");
}

INSTANTIATE_TEST_SUITE_P(Keyboard, EscapeTest,
                         ::testing::Values("Edit1", "Edit5", "Button2", "Button3", "ComboBox1",
                                           "CheckBox1"),
                         rows::name);

TEST_F(WindowTest, EscapeClosesAnOpenListWithoutAChoice)
{
    int presses = 0;
    int choices = 0;
    QObject::connect(form->Button2, &QPushButton::clicked, form.get(), [&] { ++presses; });
    // Counts each choice the list reports, so a choice made by Escape would show here.
    QObject::connect(form->ComboBox1, &DropDownList::click, form.get(), [&] { ++choices; });
    form->ComboBox1->appendItem("master");
    form->ComboBox1->appendItem("msdb");
    gui::openList(form->ComboBox1);
    // Down moves the highlight onto an item; Escape must still close without taking it, so the
    // selected index stays -1.
    gui::press(Qt::Key_Down);

    gui::press(Qt::Key_Escape);

    EXPECT_FALSE(form->ComboBox1->isOpen());
    EXPECT_EQ(form->ComboBox1->selectedIndex(), -1);
    EXPECT_EQ(presses + choices, 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowTest, KeyPressOfEditSeesEachTypedCharacterAndCanDropIt)
{
    // A receiver of our own on a field without a filter of its own: it drops letters.
    QString seen;
    // A direct connection runs the lambda inside the emission, so its change to key is seen before
    // the character is inserted.
    QObject::connect(
        form->Edit2, &Edit::keyPress, form.get(),
        [&](QChar& key) {
            seen += key;
            // Clearing the character to null drops it; digits pass through unchanged.
            if (key.isLetter())
                key = QChar();
        },
        Qt::DirectConnection);
    form->Edit2->setFocus(Qt::TabFocusReason);
    gui::type("4a2");
    gui::press(Qt::Key_Backspace);
    gui::press(Qt::Key_Left);

    // Trace: '4' and '2' are inserted while 'a' is dropped, giving "42"; Backspace arrives as
    // QChar(8) and removes the '2', leaving "4"; Left produces no character, so seen holds four
    // entries.
    EXPECT_EQ(seen, QString("4a2") + QChar(8));
    EXPECT_EQ(form->Edit2->text(), "4");
    // Text set from code emits no keyPress, so seen still has its four characters.
    form->Edit2->setText("77"); // from code: no key press
    EXPECT_EQ(seen.size(), 4);
}

} // namespace
