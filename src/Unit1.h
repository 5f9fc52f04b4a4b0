// The main window: every control the operator uses, the connection and the query, and the six
// event handlers, which read the controls, call the session (link/Session.h) and show what comes
// back. Controls are laid out by Unit1.ui; the window's behaviour (keyboard, lists, placement)
// comes from the toolkit layer in widgets/.
#pragma once

#include "db/Connection.h"
#include "db/Query.h"
#include "widgets/Form.h"

#include <memory>
#include <optional>
#include <vector>

#include <QChar>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class DropDownList;
class Edit;
class LongBatch;
class Session;

namespace Ui {
class TForm1;
}

namespace workflow {
struct ShrinkOutcome;
struct LogFile;
struct LogUsage;
struct FileUsage;
struct ResizePlan;
template <typename Values> struct Read;
} // namespace workflow

class TForm1 : public Form {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, in the order of the form description. They belong to the window (through m_ui)
    // and live exactly as long as it does.
    QLabel* Label1 = nullptr;
    Edit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    Edit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    Edit* Edit3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    Edit* Edit5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    db::Connection Data;
    db::Query Query{Data};
    DropDownList* ComboBox1 = nullptr;
    QLabel* Label7 = nullptr;
    DropDownList* ComboBox3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    DropDownList* ComboBox2 = nullptr;
    QLabel* Label8 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label9 = nullptr;
    Edit* Edit4 = nullptr;
    Edit* Edit6 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Label10 = nullptr;
    Edit* Edit7 = nullptr;
    QPushButton* Button1 = nullptr;

    // Event handlers. Sender is the control that raised the event; none of them uses it.
    void Edit5KeyPress(QObject* Sender, QChar& Key);
    void Button3Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void ComboBox1Click(QObject* Sender);
    void ComboBox1DropDown(QObject* Sender);
    void ComboBox2Change(QObject* Sender);
    void Button1Click(QObject* Sender);

    // The long batch of OK that runs now, while it runs (for the window's tests).
    LongBatch* longBatch() const;

protected:
    // Closing the window while a long batch runs cancels the batch first; the window closes
    // once OK has set back what it must and said so.
    void closeEvent(QCloseEvent* event) override;

private:
    void bindEvents();
    void loginEdited();
    void clearLogFiles();
    // Lists the picked database's log files and shows the path and size of the one named
    // `chosen`, or of the first.
    void showLogFiles(const std::vector<workflow::LogFile>& files, const QString& chosen = {});
    // The grow button is on while a log file is chosen on a server that lets it be grown.
    void updateResizeButton();
    // After a growth: the files and usage read again, then the box that tells the outcome.
    void showResize(const workflow::ResizePlan& plan, const db::BatchResult& result);
    // Reads the picked database's log usage again and shows the chosen file's.
    void readUsage();
    // Shows the chosen log file's usage as last read: its figures, the refusal, or nothing with
    // the failure in the tooltip.
    void showUsage();
    // The chosen log file's usage as last read; nothing when it was not read or not found.
    std::optional<workflow::FileUsage> chosenUsage() const;

    // What OK's procedure found, shown: the new size in the fields, then its box.
    // A shrink that was sent reads the usage again first, and the success box tells its VLFs.
    void showShrink(workflow::ShrinkOutcome& outcome);

    std::unique_ptr<Ui::TForm1> m_ui;
    std::unique_ptr<Session> m_session; // over Data and Query, which it never outlives
    // The picked database's log usage as last read, and the log files as listed.
    std::unique_ptr<workflow::Read<workflow::LogUsage>> m_usage;
    std::vector<workflow::LogFile> m_files;
    bool m_closeWhenDone = false;
};
