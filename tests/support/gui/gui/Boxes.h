// Catches the modal boxes that appear while a test acts on the window, so that a test never
// hangs on one: each is recorded and closed with its OK button.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace gui {

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPointer<QWidget> owner; // the window the box belonged to
    bool modal = false;
    QStringList buttons;   // a box's or a dialog's buttons, in their order
    QString defaultButton; // the one Enter presses
    QString value;         // an input dialog's text as it was offered
};

// Runs the action; every message box shown meanwhile, nested ones included, is recorded in the
// order of appearance and closed with OK. A box without OK is answered with the next of
// `answers` that names one of its buttons, else closed as Escape closes it. An input dialog (its
// label recorded as the text) takes the next answer as its text and is accepted, or is
// cancelled by an answer of "\x1b"; without an answer it is accepted as it stands. The grow
// dialog takes "SIZE" or "SIZE/GROWTH" typed into its fields and OK (its forecast after typing
// recorded as the text, the autogrowth it offered as the value), or is cancelled by "\x1b" or
// when no answer is left.
std::vector<SeenBox> closeBoxesDuring(const std::function<void()>& action,
                                      std::deque<QString> answers = {});

} // namespace gui
