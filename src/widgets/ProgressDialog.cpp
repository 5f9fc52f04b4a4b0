#include "widgets/ProgressDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressDialog::ProgressDialog(QWidget* owner, const QString& what) : QDialog(owner)
{
    setWindowTitle(tr("提示"));
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_what = new QLabel(what, this);
    m_elapsed = new QLabel(elapsedText(0), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // busy until the server reports how far it is
    m_bar->setMinimumWidth(260);
    m_cancel = new QPushButton(tr("取消"), this);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::askToCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_what);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

QString ProgressDialog::elapsedText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar(u'0'));
    const QString time = hours > 0 ? QStringLiteral("%1:%2:%3")
                                         .arg(hours)
                                         .arg(minutes, 2, 10, QChar(u'0'))
                                         .arg(secondsText)
                                   : QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return tr("已用时间：%1").arg(time);
}

void ProgressDialog::setElapsedSeconds(qint64 seconds)
{
    m_elapsed->setText(elapsedText(seconds));
}

void ProgressDialog::setPercent(std::optional<double> percent)
{
    if (!percent) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, 100);
    m_bar->setValue(int(std::clamp(*percent, 0.0, 100.0)));
}

void ProgressDialog::reject()
{
    // Escape: the same as the button; the dialog goes only once the batch has ended.
    askToCancel();
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    askToCancel();
}

void ProgressDialog::askToCancel()
{
    if (!m_cancel->isEnabled()) {
        return; // asked once already; the server is acknowledging
    }
    m_cancel->setEnabled(false);
    Q_EMIT cancelRequested();
}
