// A batch that may take long (the shrink of a large log, a CHECKPOINT on a busy database) runs
// on a thread of its own, without a time limit, while the window keeps painting. After half a
// second a progress dialog shows what runs, the time spent and how far the server says it is
// (read once a second over a second connection with the same login, when the batch's session
// id is known); its "取消" sends the server a cancel and waits for the acknowledgement.
#pragma once

#include "db/Result.h"
#include "workflow/ServerLink.h"

#include <atomic>
#include <optional>

#include <QString>

class QWidget;
class ProgressDialog;

namespace db {
class Query;
} // namespace db

class LongBatch {
public:
    // owner: the window the dialog is modal to; its input is held back until the dialog shows.
    // connectionString and driverSection: how the progress reader's own connection reaches the
    // same server, through the same check of its certificate.
    LongBatch(QWidget* owner, db::Query& query, QString connectionString, QString driverSection,
              std::optional<int> sessionId);
    ~LongBatch();
    LongBatch(const LongBatch&) = delete;
    LongBatch& operator=(const LongBatch&) = delete;

    // Runs the batch to its end (or its cancel) and hands back what it returned; a failure after
    // the operator's cancel is marked cancelled.
    [[nodiscard]] db::BatchResult run(const QString& batch, workflow::LongWork work);

    // Asks the server to stop the batch; from the window's thread, while run() waits.
    void cancel();

    // How long run() waits before the dialog shows, in milliseconds.
    static constexpr int dialogDelay = 500;
    // The dialog of the batch that runs now, while it shows; for the window's tests.
    ProgressDialog* dialog() const { return m_dialog; }

private:
    QWidget* m_owner;
    db::Query& m_query;
    QString m_connectionString;
    QString m_driverSection;
    std::optional<int> m_sessionId;
    std::atomic<bool> m_cancelled{false};
    ProgressDialog* m_dialog = nullptr;
};
