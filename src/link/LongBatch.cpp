#include "link/LongBatch.h"

#include "db/Connection.h"
#include "db/Query.h"
#include "widgets/ProgressDialog.h"
#include "workflow/Batches.h"
#include "workflow/Reads.h"
#include "workflow/Wording.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

// Reads how far the batch's session is, once a second, over a connection of its own: a login
// without VIEW SERVER STATE sees no other session's request, and the bar then stays busy.
class ProgressReader {
public:
    ProgressReader(QString connectionString, QString driverSection, int sessionId)
        : m_thread([this, connectionString, driverSection, sessionId](std::stop_token stop) {
              read(stop, connectionString, driverSection, sessionId);
          })
    {
    }

    ~ProgressReader()
    {
        m_thread.request_stop();
        m_wake.notify_all();
    }

    // The last percentage read; below 0 when none is known.
    double percent() const { return m_percent.load(); }

private:
    void read(std::stop_token stop, const QString& connectionString, const QString& driverSection,
              int sessionId)
    {
        db::Connection connection;
        connection.setConnectionString(connectionString);
        connection.setDriverSection(driverSection);
        // Never longer than a few seconds: the batch's end waits for this thread.
        connection.setConnectionTimeout(5);
        db::Query query(connection);
        query.setCommandTimeout(5);
        const QString sql = workflow::progressQuery(sessionId);
        try {
            connection.setConnected(true);
        } catch (const std::exception&) {
            return; // no progress to show: the bar stays busy
        }
        std::mutex mutex;
        while (!stop.stop_requested()) {
            const db::BatchResult read = query.run(sql);
            m_percent = workflow::readPercent(read).value_or(-1);
            if (read.failed && !connection.connected()) {
                return;
            }
            std::unique_lock lock(mutex);
            m_wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
        }
    }

    std::atomic<double> m_percent{-1};
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: stopped and joined before the members it uses go
};

// Holds back the operator's input to the window until the dialog shows and takes over; the
// window keeps painting meanwhile.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride: {
            auto* widget = qobject_cast<QWidget*>(watched);
            return widget && m_window && widget->window() == m_window;
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

LongBatch::LongBatch(QWidget* owner, db::Query& query, QString connectionString,
                     QString driverSection, std::optional<int> sessionId)
    : m_owner(owner), m_query(query), m_connectionString(std::move(connectionString)),
      m_driverSection(std::move(driverSection)), m_sessionId(sessionId)
{
}

LongBatch::~LongBatch() = default;

void LongBatch::cancel()
{
    m_cancelled = true;
    m_query.cancel();
}

db::BatchResult LongBatch::run(const QString& batch, workflow::LongWork work)
{
    db::BatchResult read;
    std::atomic<bool> finished{false};
    QEventLoop loop;

    // The operator decides how long the batch may take.
    const int timeout = m_query.commandTimeout();
    m_query.setCommandTimeout(0);
    {
        InputHold hold(m_owner);
        QElapsedTimer clock;
        clock.start();
        std::optional<ProgressReader> progress;
        std::unique_ptr<ProgressDialog> dialog;
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!dialog && clock.elapsed() >= dialogDelay) {
                dialog = std::make_unique<ProgressDialog>(m_owner, workflow::longWorkText(work));
                QObject::connect(dialog.get(), &ProgressDialog::cancelRequested, &loop,
                                 [this] { cancel(); });
                m_dialog = dialog.get();
                dialog->show();
                if (m_sessionId) {
                    progress.emplace(m_connectionString, m_driverSection, *m_sessionId);
                }
            }
            if (dialog) {
                dialog->setElapsedSeconds(clock.elapsed() / 1000);
                const double percent = progress ? progress->percent() : -1;
                dialog->setPercent(percent >= 0 ? std::optional(percent) : std::nullopt);
            }
        });
        tick.start();

        std::thread worker([&] {
            try {
                read = m_query.run(batch);
            } catch (const std::exception& error) {
                // Never past the thread's end: a fault of ours is a failure of the batch.
                read.failed = true;
                read.error = QString::fromUtf8(error.what());
            }
            finished = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        if (!finished) {
            loop.exec();
        }
        worker.join();
        m_dialog = nullptr;
        progress.reset();
    }
    m_query.setCommandTimeout(timeout);

    read.cancelled = read.failed && m_cancelled;
    return read;
}
