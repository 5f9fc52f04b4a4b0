// The dialog that grows the chosen log file back to a working size: the file as it is now, the
// new size and autogrowth to type, and a forecast, updated while typing, of the steps the growth
// is taken in and the VLFs the log will then hold. Its OK refuses what may not be sent; once
// accepted, plan() is what the window sends.
#pragma once

#include "workflow/Resize.h"

#include <optional>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class ResizeDialog : public QDialog {
    Q_OBJECT

public:
    struct File {
        QString name;                // logical name, exactly as the server has it
        QString size;                // as the window shows it: "N KB"
        std::optional<qint64> vlfs;  // as last read; nothing when unread
        qint64 offeredGrowthMb = 64; // the autogrowth the dialog starts with
        workflow::VlfRule rule = workflow::VlfRule::From2022;
    };

    ResizeDialog(const File& file, QWidget* owner);
    ~ResizeDialog() override;

    // What OK accepted; nothing before, or when the dialog was cancelled.
    const std::optional<workflow::ResizePlan>& plan() const { return m_plan; }

    QLineEdit* newSizeEdit() const { return m_newSize; }
    QLineEdit* growthEdit() const { return m_growth; }
    QLabel* forecastLabel() const { return m_forecast; }

    void accept() override;

private:
    void updateForecast();

    File m_file;
    QLineEdit* m_newSize = nullptr;
    QLineEdit* m_growth = nullptr;
    QLabel* m_forecast = nullptr;
    std::optional<workflow::ResizePlan> m_plan;
};
