#include "Unit1.h"

#include "Caption.h"
#include "ConnectFailure.h"
#include "ResizeDialog.h"
#include "Version.h"
#include "link/LongBatch.h"
#include "link/Session.h"
#include "link/TrustPrompt.h"
#include "link/WindowOperator.h"
#include "text/BoxText.h"
#include "text/Visible.h"
#include "ui_Unit1.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"
#include "widgets/MessageBox.h"
#include "workflow/Login.h"
#include "workflow/Quoting.h"
#include "workflow/Reads.h"
#include "workflow/Resize.h"
#include "workflow/Shrink.h"
#include "workflow/Wording.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
#include <QThread>

TForm1::TForm1(QWidget* parent)
    : Form(parent), m_ui(std::make_unique<Ui::TForm1>()),
      m_session(std::make_unique<Session>(Data, Query, this))
{
    m_ui->setupUi(this);
    // The form description holds the tool's name; the note after it names this build's version.
    setWindowTitle(windowTitle() + captionNote(QString::fromLatin1(build::version)));

    Label1 = m_ui->Label1;
    Edit1 = m_ui->Edit1;
    Label2 = m_ui->Label2;
    Edit2 = m_ui->Edit2;
    Label3 = m_ui->Label3;
    Edit3 = m_ui->Edit3;
    Label4 = m_ui->Label4;
    Label5 = m_ui->Label5;
    Edit5 = m_ui->Edit5;
    Label6 = m_ui->Label6;
    Button2 = m_ui->Button2;
    Button3 = m_ui->Button3;
    ComboBox1 = m_ui->ComboBox1;
    Label7 = m_ui->Label7;
    ComboBox3 = m_ui->ComboBox3;
    CheckBox1 = m_ui->CheckBox1;
    ComboBox2 = m_ui->ComboBox2;
    Label8 = m_ui->Label8;
    Bevel1 = m_ui->Bevel1;
    Label9 = m_ui->Label9;
    Edit4 = m_ui->Edit4;
    Edit6 = m_ui->Edit6;
    Bevel2 = m_ui->Bevel2;
    Label10 = m_ui->Label10;
    Edit7 = m_ui->Edit7;
    Button1 = m_ui->Button1;

    // Names are listed so that each reads as itself: an operator about to change a database must
    // see which one it is, even when its name holds blanks at an end or invisible characters.
    ComboBox1->setDisplayForm(&text::displayName);
    ComboBox2->setDisplayForm(&text::displayName);

    setDefaultButton(Button2);
    finishSetup();
    bindEvents();

    // The window takes no input while the server answers; the cursor says so. A long batch
    // waits on a thread of its own and shows a dialog instead.
    const db::WaitHook busy = [](bool waiting) {
        if (QThread::currentThread() != qApp->thread()) {
            return;
        }
        if (waiting) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QGuiApplication::restoreOverrideCursor();
        }
    };
    Data.setWaitHook(busy);
    m_session->setWaitHook(busy);
}

TForm1::~TForm1() = default;

namespace {

// Binds one event of a control to a handler of the window. The handler runs guarded, so an
// error escaping it reaches the top-level error box and the window runs on.
template <typename Control, typename Signal>
void bind(TForm1* form, Control* control, Signal signal, void (TForm1::*handler)(QObject*))
{
    QObject::connect(control, signal, form,
                     [form, control, handler] { runGuarded([&] { (form->*handler)(control); }); });
}

} // namespace

void TForm1::bindEvents()
{
    // One line per event: control, event, handler.
    bind(this, ComboBox1, &DropDownList::dropDown, &TForm1::ComboBox1DropDown);
    bind(this, ComboBox1, &DropDownList::click, &TForm1::ComboBox1Click);
    bind(this, ComboBox2, &DropDownList::change, &TForm1::ComboBox2Change);
    bind(this, Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(this, Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(this, Button1, &QPushButton::clicked, &TForm1::Button1Click);
    // The key travels by reference so that the handler can drop it: a direct call, never queued.
    connect(
        Edit5, &Edit::keyPress, this,
        [this](QChar& key) { runGuarded([&] { Edit5KeyPress(Edit5, key); }); },
        Qt::DirectConnection);

    // Not an event of the form description: an operator's edit of the login forgets what was
    // loaded from the server connected before.
    for (Edit* field : {Edit1, Edit2, Edit3}) {
        connect(field, &QLineEdit::textEdited, this, [this] { loginEdited(); });
    }
    // What was decided about a server's certificate holds for that server only.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { m_session->forgetServers(); });
}

void TForm1::Edit5KeyPress(QObject* Sender, QChar& Key)
{
    Q_UNUSED(Sender);
    // One unsigned range test: only "0" to "9" pass; Backspace and every other control
    // character are dropped like letters. Keys that type nothing (Delete, arrows) never get here.
    if (char16_t(Key.unicode() - u'0') >= 10) {
        Key = QChar();
    }
}

void TForm1::Button3Click(QObject* Sender)
{
    Q_UNUSED(Sender);
    close();
}

void TForm1::Button2Click(QObject* Sender)
{
    Q_UNUSED(Sender);
    const struct {
        bool failed;
        const char* message;
    } tests[] = {
        {Edit1->text().isEmpty(), QT_TR_NOOP("服务器名不能为空")},
        {Edit2->text().isEmpty(), QT_TR_NOOP("用户名不能为空")},
        {ComboBox1->text().isEmpty(), QT_TR_NOOP("数据库名不能为空")},
        {ComboBox3->text().isEmpty(), QT_TR_NOOP("Log文件不能为空")},
        {Edit5->text().isEmpty(), QT_TR_NOOP("收缩大小不能为空")},
        // Pasted text reaches the field unfiltered; only a whole number may go into the batch.
        {!workflow::isWholeNumber(Edit5->text()), QT_TR_NOOP("收缩大小必须是整数")},
    };
    for (const auto& test : tests) {
        if (test.failed) {
            showMessage(this, tr(test.message), MessageIcon::Warning);
            return;
        }
    }

    WindowOperator person(this);
    workflow::ShrinkOutcome outcome = m_session->shrink(
        person, {ComboBox1->text(), ComboBox2->text(), Edit5->text(), CheckBox1->isChecked()});
    showShrink(outcome);
    if (m_closeWhenDone) {
        close();
    }
}

LongBatch* TForm1::longBatch() const
{
    return m_session->longBatch();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (LongBatch* running = m_session->longBatch()) {
        m_closeWhenDone = true;
        running->cancel();
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void TForm1::showShrink(workflow::ShrinkOutcome& outcome)
{
    // The file's size is what the server reported, also when the box is an error.
    const int file = ComboBox3->selectedIndex();
    if (outcome.pages && file >= 0) {
        const QString size = workflow::sizeText(*outcome.pages);
        const workflow::DetailParts parts = workflow::splitDetailEntry(ComboBox3->text());
        ComboBox3->setItemText(file, parts.location + u'|' + size);
        Edit6->setText(size);
        Edit6->setCursorPosition(0);
    }
    // Whatever became of it, a shrink that was sent may have changed the log: its usage is read
    // again before the box, which the success box tells.
    if (outcome.shrinkSent) {
        readUsage();
        const std::optional<workflow::FileUsage> usage = chosenUsage();
        if (outcome.box == workflow::ShrinkOutcome::Box::Information && usage) {
            outcome.text += u'\n' + workflow::vlfCountLine(usage->vlfs);
        }
    }
    switch (outcome.box) {
    case workflow::ShrinkOutcome::Box::None:
        break;
    case workflow::ShrinkOutcome::Box::Information:
        showMessage(this, outcome.text, MessageIcon::Information);
        break;
    case workflow::ShrinkOutcome::Box::Warning:
        showMessage(this, outcome.text, MessageIcon::Warning);
        break;
    case workflow::ShrinkOutcome::Box::Error:
        Application::showErrorBox(outcome.text);
        break;
    }
}

void TForm1::ComboBox1Click(QObject* Sender)
{
    Q_UNUSED(Sender);
    const workflow::Read<std::vector<workflow::LogFile>> files =
        m_session->logFiles(ComboBox1->text());
    if (files.failure) {
        // The lists would otherwise still hold another database's log files, and OK would pair
        // this database with one of them.
        clearLogFiles();
        Application::reportError(*files.failure);
        return;
    }
    showLogFiles(files.values);
    readUsage();
}

void TForm1::readUsage()
{
    m_usage = std::make_unique<workflow::Read<workflow::LogUsage>>(
        m_session->logUsage(ComboBox1->text()));
    showUsage();
}

std::optional<workflow::FileUsage> TForm1::chosenUsage() const
{
    const int file = ComboBox2->selectedIndex();
    if (!m_usage || m_usage->failure || file < 0 || size_t(file) >= m_files.size()) {
        return std::nullopt;
    }
    const auto found = m_usage->values.files.find(m_files[size_t(file)].fileId);
    if (found == m_usage->values.files.end()) {
        return std::nullopt;
    }
    return found->second;
}

void TForm1::showUsage()
{
    QString text;
    QString tip;
    if (m_usage && m_usage->failure) {
        // A refusal says so; any other failure leaves the field empty. Either way the server's
        // words are in the tooltip, and no box interrupts the pick.
        text = m_usage->values.refused ? workflow::usageRefusedText() : QString();
        tip = *m_usage->failure;
    } else if (const std::optional<workflow::FileUsage> usage = chosenUsage()) {
        const std::optional<qint64> kilobytes = workflow::sizeKilobytes(Edit6->text());
        text = workflow::usageText(workflow::activePercent(*usage, kilobytes.value_or(0)),
                                   usage->vlfs);
        tip = workflow::usageTooltip(*usage, m_session->readsLogReuseWait(), m_usage->values.reason,
                                     m_session->kind());
    }
    Edit7->setText(text);
    Edit7->setCursorPosition(0);
    // As plain text: the server's words must not be taken for markup.
    const QString shown = tip.isEmpty() ? QString() : Qt::convertFromPlainText(tip);
    Edit7->setToolTip(shown);
    Label10->setToolTip(shown);
}

void TForm1::showLogFiles(const std::vector<workflow::LogFile>& files, const QString& chosen)
{
    ComboBox3->clearItems();
    ComboBox2->clearItems();
    m_files = files;
    int selected = 0;
    for (const workflow::LogFile& file : files) {
        if (file.name == chosen) {
            selected = ComboBox2->itemCount();
        }
        ComboBox3->appendItem(workflow::detailEntry(file.path, file.size));
        ComboBox2->appendItem(file.name);
    }
    ComboBox2->setSelectedIndex(files.empty() ? -1 : selected);
    ComboBox2Change(ComboBox2);
}

void TForm1::updateResizeButton()
{
    const bool grows = m_session->growsLogFiles();
    Button1->setEnabled(ComboBox2->selectedIndex() >= 0 && grows);
    Button1->setToolTip(grows ? QString() : workflow::resizeButtonTooltipOnService());
}

void TForm1::Button1Click(QObject* Sender)
{
    Q_UNUSED(Sender);
    const int file = ComboBox2->selectedIndex();
    if (file < 0 || size_t(file) >= m_files.size() || !m_session->growsLogFiles()) {
        return;
    }
    const std::optional<workflow::FileUsage> usage = chosenUsage();
    ResizeDialog dialog(
        {ComboBox2->text(), Edit6->text(), usage ? std::optional(usage->vlfs) : std::nullopt,
         workflow::offeredGrowthMb(m_files[size_t(file)].growth), m_session->vlfRule()},
        this);
    if (dialog.exec() != QDialog::Accepted || !dialog.plan()) {
        return;
    }
    const workflow::ResizePlan plan = *dialog.plan();
    const db::BatchResult result = m_session->resize(ComboBox1->text(), ComboBox2->text(), plan);
    showResize(plan, result);
    if (m_closeWhenDone) {
        close();
    }
}

void TForm1::showResize(const workflow::ResizePlan& plan, const db::BatchResult& result)
{
    // Whatever became of the batch, the file may have grown: its size, path and usage are read
    // again, and the box tells what the server now says rather than what was asked.
    const QString chosen = ComboBox2->text();
    const workflow::Read<std::vector<workflow::LogFile>> files =
        m_session->logFiles(ComboBox1->text());
    QString rereadFailure;
    if (files.failure) {
        rereadFailure = *files.failure;
    } else {
        showLogFiles(files.values, chosen);
        readUsage();
    }
    const std::optional<workflow::FileUsage> usage = chosenUsage();
    if (!result.failed && !result.cancelled) {
        QString text = workflow::resizeDoneText(plan.newMb, plan.growthMb,
                                                usage ? std::optional(usage->vlfs) : std::nullopt);
        if (!rereadFailure.isEmpty()) {
            text += u'\n' + text::errorBoxText(rereadFailure);
        }
        showMessage(this, text, MessageIcon::Information);
        return;
    }
    QStringList lines;
    if (result.cancelled) {
        lines << workflow::cancelledLine();
    }
    if (!result.error.isEmpty()) {
        lines << text::errorBoxText(result.error);
    }
    lines << (rereadFailure.isEmpty() ? workflow::sizeNowLine(Edit6->text())
                                      : text::errorBoxText(rereadFailure));
    Application::showErrorBox(lines.join(u'\n'));
}

void TForm1::ComboBox1DropDown(QObject* Sender)
{
    Q_UNUSED(Sender);
    if (m_session->connected()) {
        return;
    }
    bool connected = false;
    try {
        TrustPrompt person(this);
        connected = m_session->connect(
            workflow::connectionString(Edit1->text(), Edit2->text(), Edit3->text()), person);
    } catch (const std::exception& failure) {
        showMessage(this, connectFailedMessage(Edit1->text(), failure), MessageIcon::Error);
    }
    if (const QString notice = m_session->takeTrustNotice(); !notice.isEmpty()) {
        showMessage(this, notice, MessageIcon::Warning);
    }
    if (!connected) {
        return; // refused, or the operator would not trust the server: the window stays as it was
    }
    const workflow::Read<QStringList> names = m_session->databaseNames();
    ComboBox1->clearItems();
    ComboBox1->appendItems(names.values); // with a failure, what was read before it
    if (names.failure) {
        Application::reportError(*names.failure);
    }
}

void TForm1::ComboBox2Change(QObject* Sender)
{
    Q_UNUSED(Sender);
    ComboBox3->setSelectedIndex(ComboBox2->selectedIndex());
    const workflow::DetailParts parts = workflow::splitDetailEntry(ComboBox3->text());
    Edit4->setText(parts.location);
    Edit4->setCursorPosition(0);
    Edit6->setText(parts.size);
    Edit6->setCursorPosition(0);
    showUsage(); // the figures read with the list: no new read
    updateResizeButton();
}

// ---- Keeping the window true to its connection -----------------------------------------------

void TForm1::loginEdited()
{
    // What is listed came from the server and login connected earlier; once the operator edits
    // any of them, a shrink could reach a server other than the one the window shows.
    m_session->close();
    ComboBox1->clearItems();
    clearLogFiles();
}

void TForm1::clearLogFiles()
{
    ComboBox3->clearItems();
    ComboBox2->clearItems();
    Edit4->clear();
    Edit6->clear();
    m_files.clear();
    m_usage.reset();
    showUsage();
    updateResizeButton();
}
