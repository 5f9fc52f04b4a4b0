// OK as one procedure: given the request and a link to the server, it reads what it must, sends
// the shrink, sets the model back when a batch that switched it failed, and says what the
// operator is to be shown. The window tests its inputs, calls shrink() and shows the outcome;
// every decision between lives here, and the tests drive it with a scripted server.
#pragma once

#include "workflow/Plan.h"
#include "workflow/ServerLink.h"

#include <optional>

#include <QDateTime>
#include <QString>

namespace workflow {

// What the operator is shown.
struct ShrinkOutcome {
    enum class Box {
        None,        // nothing to show: the operator cancelled before anything was sent
        Information, // caption "提示"
        Warning,     // caption "提示"
        Error,       // the error box, captioned with the program's title
    };
    Box box = Box::Information;
    QString text; // the whole text of the box
    // The log file's size in 8-KB pages as the server reported it after the shrink, even when a
    // later statement failed; nothing when the shrink did not report.
    std::optional<qint64> pages;
    // A batch that shrinks was sent, whatever became of it: the log may have changed.
    bool shrinkSent = false;
};

// The operator, where OK needs a decision of theirs.
class Operator {
public:
    virtual ~Operator() = default;
    // Asks the question; the answer is one of its answers (Cancel for Escape or the close).
    virtual ChainAnswer ask(const ChainQuestion& question) = 0;
    // Asks for the backup file on the server, offering the proposal; nothing when cancelled.
    virtual std::optional<QString> backupFile(const QString& proposal) = 0;
    // The local time of this machine, which the proposed file's name carries.
    virtual QDateTime now() const = 0;
};

ShrinkOutcome shrink(ServerLink& server, Operator& person, const ShrinkRequest& request);

} // namespace workflow
