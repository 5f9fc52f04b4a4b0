#include "gui/Boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace gui {

namespace {

// A box whose buttons are not OK is answered with the next answer that names one of its
// buttons; without one, it is closed as Escape closes it.
void answer(QMessageBox* box, std::deque<QString>& answers)
{
    if (!answers.empty()) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answers.front()) {
                answers.pop_front();
                button->click();
                return;
            }
        }
    }
    box->reject();
}

// The grow dialog, answered once it is the modal window on top (a warning it raised sits above
// it while the dialog stays open).
void answerGrowDialog(QDialog* dialog, std::vector<SeenBox>& seen, std::deque<QString>& answers)
{
    if (QApplication::activeModalWidget() != dialog || dialog->property("answering").toBool()) {
        return;
    }
    auto* size = dialog->findChild<QLineEdit*>(QStringLiteral("newSizeEdit"));
    auto* growth = dialog->findChild<QLineEdit*>(QStringLiteral("growthEdit"));
    auto* forecast = dialog->findChild<QLabel*>(QStringLiteral("forecastLabel"));
    SeenBox shown;
    shown.caption = dialog->windowTitle();
    shown.owner = dialog->parentWidget();
    shown.modal = dialog->isModal();
    shown.value = growth ? growth->text() : QString();
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        shown.buttons << button->text();
        if (button->isDefault()) {
            shown.defaultButton = button->text();
        }
    }
    const QString answer = answers.empty() ? QStringLiteral("\x1b") : answers.front();
    if (!answers.empty()) {
        answers.pop_front();
    }
    if (answer == QStringLiteral("\x1b") || !size || !growth) {
        seen.push_back(shown);
        dialog->reject();
        return;
    }
    // "SIZE" or "SIZE/GROWTH", typed as the operator types them.
    const qsizetype slash = answer.indexOf(u'/');
    size->setText(answer.left(slash));
    if (slash >= 0) {
        growth->setText(answer.mid(slash + 1));
    }
    shown.text = forecast ? forecast->text() : QString();
    seen.push_back(shown);
    // OK may raise a warning with a loop of its own: pressed from a timer of its own, so that
    // the sweep, whose timer does not fire again while it runs, answers that warning.
    dialog->setProperty("answering", true);
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->accept();
        dialog->setProperty("answering", false);
    });
}

void closeVisibleBoxes(std::vector<SeenBox>& seen, std::deque<QString>& answers)
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == QStringLiteral("ResizeDialog") && window->isVisible()) {
            answerGrowDialog(static_cast<QDialog*>(window), seen, answers);
            continue;
        }
        if (auto* input = qobject_cast<QInputDialog*>(window); input && input->isVisible()) {
            SeenBox shown;
            shown.caption = input->windowTitle();
            shown.text = input->labelText();
            shown.owner = input->parentWidget();
            shown.modal = input->isModal();
            shown.value = input->textValue();
            for (QPushButton* button : input->findChildren<QPushButton*>()) {
                shown.buttons << button->text();
            }
            seen.push_back(shown);
            // An answer for an input is its text; "\x1b" (Escape) cancels it.
            if (!answers.empty() && answers.front() == QStringLiteral("\x1b")) {
                answers.pop_front();
                input->reject();
            } else {
                if (!answers.empty()) {
                    input->setTextValue(answers.front());
                    answers.pop_front();
                }
                input->accept();
            }
            continue;
        }
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box || !box->isVisible())
            continue;
        SeenBox shown;
        shown.caption = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.owner = box->parentWidget();
        shown.modal = box->isModal();
        for (QAbstractButton* button : box->buttons()) {
            shown.buttons << button->text();
        }
        if (const QPushButton* defaultButton = box->defaultButton()) {
            shown.defaultButton = defaultButton->text();
        }
        seen.push_back(shown);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            answer(box, answers);
    }
}

} // namespace

std::vector<SeenBox> closeBoxesDuring(const std::function<void()>& action,
                                      std::deque<QString> answers)
{
    std::vector<SeenBox> seen;
    // The sweep runs inside each box's own event loop, which is where the action waits.
    QTimer sweep;
    sweep.setInterval(5);
    QObject::connect(&sweep, &QTimer::timeout, &sweep,
                     [&seen, &answers] { closeVisibleBoxes(seen, answers); });
    sweep.start();
    action();
    sweep.stop();
    closeVisibleBoxes(seen, answers); // one left open without a loop of its own
    // The window system's answer to the boxes going (the owner's activation) arrives as events.
    QApplication::processEvents();
    return seen;
}

} // namespace gui
