#include "link/WindowOperator.h"

#include "widgets/MessageBox.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

workflow::ChainAnswer WindowOperator::ask(const workflow::ChainQuestion& question)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("WindowOperator", "提示"),
                    question.text, QMessageBox::NoButton, m_window);
    std::vector<std::pair<QPushButton*, workflow::ChainAnswer>> buttons;
    for (workflow::ChainAnswer answer : question.answers) {
        const bool cancel = answer == workflow::ChainAnswer::Cancel;
        QPushButton* button =
            box.addButton(workflow::answerText(answer),
                          cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        buttons.emplace_back(button, answer);
        if (cancel) {
            box.setEscapeButton(button); // also the title bar's close
        }
    }
    box.setDefaultButton(buttons.front().first);
    box.exec();
    handBackActivation(m_window);
    for (const auto& [button, answer] : buttons) {
        if (box.clickedButton() == button) {
            return answer;
        }
    }
    return workflow::ChainAnswer::Cancel;
}

std::optional<QString> WindowOperator::backupFile(const QString& proposal)
{
    QInputDialog dialog(m_window);
    dialog.setWindowTitle(QCoreApplication::translate("WindowOperator", "提示"));
    dialog.setLabelText(
        QCoreApplication::translate("WindowOperator", "日志备份文件（服务器上的路径）："));
    dialog.setTextValue(proposal);
    dialog.setMinimumWidth(420);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    handBackActivation(m_window);
    return accepted ? std::optional(dialog.textValue()) : std::nullopt;
}

QDateTime WindowOperator::now() const
{
    return QDateTime::currentDateTime();
}
