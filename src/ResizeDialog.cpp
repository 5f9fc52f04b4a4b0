#include "ResizeDialog.h"

#include "text/Visible.h"
#include "widgets/MessageBox.h"
#include "workflow/Reads.h"
#include "workflow/Wording.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A field's value with its unit after it.
QWidget* withUnit(QLineEdit* edit, QWidget* parent, const QString& unit)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    layout->addWidget(new QLabel(unit, row));
    layout->addStretch();
    return row;
}

} // namespace

ResizeDialog::ResizeDialog(const File& file, QWidget* owner) : QDialog(owner), m_file(file)
{
    setObjectName(QStringLiteral("ResizeDialog"));
    setWindowTitle(workflow::resizeCaption());
    setModal(true);

    auto* form = new QFormLayout;
    auto* name = new QLabel(text::displayName(file.name), this);
    name->setTextFormat(Qt::PlainText);
    form->addRow(tr("Log文件："), name);
    form->addRow(tr("现在的大小："), new QLabel(file.size, this));
    form->addRow(tr("虚拟日志文件："),
                 new QLabel(file.vlfs ? tr("%1 个").arg(*file.vlfs) : tr("未知"), this));

    m_newSize = new QLineEdit(this);
    m_newSize->setObjectName(QStringLiteral("newSizeEdit"));
    form->addRow(tr("新的大小："), withUnit(m_newSize, this, tr("MB")));
    m_growth = new QLineEdit(QString::number(file.offeredGrowthMb), this);
    m_growth->setObjectName(QStringLiteral("growthEdit"));
    form->addRow(tr("自动增长："), withUnit(m_growth, this, tr("MB")));

    m_forecast = new QLabel(this);
    m_forecast->setObjectName(QStringLiteral("forecastLabel"));
    m_forecast->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ResizeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ResizeDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_forecast);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    connect(m_newSize, &QLineEdit::textChanged, this, &ResizeDialog::updateForecast);
    updateForecast();
    m_newSize->setFocus();
}

ResizeDialog::~ResizeDialog() = default;

void ResizeDialog::updateForecast()
{
    // The forecast needs only the size: the autogrowth does not change how this growth divides.
    const std::optional<qint64> currentKb = workflow::sizeKilobytes(m_file.size);
    const std::optional<qint64> typed = workflow::typedMegabytes(m_newSize->text());
    QString line;
    if (currentKb && typed) {
        const std::vector<qint64> steps = workflow::growthSteps(*currentKb, *typed);
        if (!steps.empty()) {
            const qint64 added = workflow::vlfsAfter(m_file.rule, *currentKb, 0, steps);
            line = m_file.vlfs
                       ? workflow::resizeForecastText(qsizetype(steps.size()), *m_file.vlfs + added)
                       : workflow::resizeForecastAddedText(qsizetype(steps.size()), added);
        }
    }
    m_forecast->setText(line);
}

void ResizeDialog::accept()
{
    const workflow::ResizeCheck check =
        workflow::checkResize({m_newSize->text(), m_growth->text()}, m_file.size);
    if (!check.plan) {
        // The operator corrects the input in the dialog, which stays open.
        showMessage(this, check.refusal, MessageIcon::Warning);
        return;
    }
    m_plan = check.plan;
    QDialog::accept();
}
