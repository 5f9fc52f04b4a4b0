#include "workflow/Shrink.h"

#include "text/BoxText.h"

#include <functional>

namespace workflow {

namespace {

ShrinkOutcome errorBox(const QString& failure, const QString& line = {})
{
    ShrinkOutcome outcome;
    outcome.box = ShrinkOutcome::Box::Error;
    outcome.text = text::errorBoxText(failure);
    if (!line.isEmpty()) {
        outcome.text += u'\n' + line;
    }
    return outcome;
}

ShrinkOutcome cancelledBox(const QString& line)
{
    ShrinkOutcome outcome;
    outcome.box = ShrinkOutcome::Box::Error;
    outcome.text = line.isEmpty() ? cancelledLine() : cancelledLine() + u'\n' + line;
    return outcome;
}

ShrinkOutcome warningBox(const QString& text)
{
    return {ShrinkOutcome::Box::Warning, text, std::nullopt};
}

// The box of a shrink that ran to its end: success, or the file above its target with what
// holds the log; then what became of the model, which is true either way.
ShrinkOutcome report(const ShrinkRead& read, const QString& target, const QString& reason,
                     const QString& modelLine, ServerKind kind)
{
    ShrinkOutcome outcome;
    outcome.pages = read.pages;
    bool targetKnown = false;
    const qint64 targetMegabytes = target.toLongLong(&targetKnown);
    QStringList lines;
    // In whole megabytes, rounded up: above the target exactly when the kilobytes are.
    if (read.pages && targetKnown && (*read.pages * 8 + 1023) / 1024 > targetMegabytes) {
        lines << aboveTargetLine(sizeText(*read.pages)) << read.notes
              << logReuseWaitLine(reason, kind);
        outcome.box = ShrinkOutcome::Box::Warning;
    } else {
        lines << shrunkLine();
    }
    lines << modelLine;
    lines.removeAll(QString());
    outcome.text = lines.join(u'\n');
    return outcome;
}

// After a failed batch that may have switched the model: the operator learns what it is, and
// it is set back when it was meant to be. The line for the error box; empty when there is
// nothing to say.
QString modelAfterFailure(ServerLink& server, const QString& database, const ShrinkPlan& plan)
{
    // A lost link is made again with the same login: the model must be read whatever it takes.
    if (!server.connected()) {
        if (const std::optional<QString> error = server.reconnect()) {
            return modelUnknownLine(text::errorBoxText(*error));
        }
    }
    const BatchResult read = server.run(recoveryModelQuery(database));
    std::optional<QString> now;
    try {
        if (read.failed) {
            return modelUnknownLine(text::errorBoxText(read.error));
        }
        if (read.rowSets.empty()) {
            throw ResultError::noRowSet();
        }
        now = readRecoveryModel(read);
    } catch (const ResultError& error) {
        return modelUnknownLine(text::errorBoxText(QString::fromStdString(error.what())));
    }
    if (!now) {
        return {}; // the database is gone: there is nothing to set back
    }
    if (*now == plan.modelBefore) {
        return {}; // never changed: nothing to claim
    }
    if (!plan.switchesBack()) {
        return *now == u"SIMPLE" ? switchedToSimpleLine() : QString();
    }
    const BatchResult setBack = server.run(setRecoveryStatement(database, plan.modelBefore));
    if (setBack.failed) {
        return notRestoredLine(*now, text::errorBoxText(setBack.error));
    }
    return restoredLine(plan.modelBefore);
}

// Runs a batch that works on the log as long work, and says what it did: the report with its
// success line, or the error box (the operator's cancel first) with the line that
// afterFailure gives, when there is one (what became of a switched model).
ShrinkOutcome runShrinkBatch(ServerLink& server, const QString& sql, LongWork work,
                             const ShrinkRequest& request, const QString& successLine,
                             ServerKind kind, const std::function<QString()>& afterFailure = {})
{
    const BatchResult result = server.runLong(sql, work);
    ShrinkRead read;
    QString reason;
    bool failed = result.failed;
    QString failure = result.error;
    try {
        read = readShrink(result);
        reason = readLogReuseWait(result);
    } catch (const ResultError& error) {
        failed = true; // a result that lacks what is read
        failure = QString::fromStdString(error.what());
    }
    if (!failed) {
        ShrinkOutcome outcome = report(read, request.targetMegabytes, reason, successLine, kind);
        outcome.shrinkSent = true;
        return outcome;
    }
    const QString line = afterFailure ? afterFailure() : QString();
    ShrinkOutcome outcome = result.cancelled ? cancelledBox(line) : errorBox(failure, line);
    // The file's size is what the server reported, even when a later statement failed.
    outcome.pages = read.pages;
    outcome.shrinkSent = true;
    return outcome;
}

// Servers before 2008: one batch, truncated with BACKUP LOG ... WITH TRUNCATE_ONLY. Success means
// every statement ran, the clause after the shrink included.
ShrinkOutcome shrinkBefore2008(ServerLink& server, const ShrinkRequest& request)
{
    const BatchResult result = server.run(shrinkBatch(request));
    ShrinkOutcome outcome;
    ShrinkRead read;
    try {
        read = readShrink(result);
        if (result.failed) {
            outcome = errorBox(result.error);
            outcome.pages = read.pages; // the file's size is what the server reported
        } else {
            outcome =
                report(read, request.targetMegabytes, QString(), QString(), ServerKind::Before2008);
        }
    } catch (const ResultError& error) {
        outcome = errorBox(QString::fromStdString(error.what()));
    }
    outcome.shrinkSent = true;
    return outcome;
}

// Backs the log up to a file the operator names, then shrinks: the chain stays whole and the
// model is never touched, so nothing needs setting back after a failure.
ShrinkOutcome backUpAndShrink(ServerLink& server, Operator& person, const ShrinkRequest& request,
                              ServerKind kind)
{
    const std::optional<QString> directory =
        readBackupDirectory(server.run(backupDirectoryQuery(server.serverVersion())));
    const std::optional<QString> path =
        person.backupFile(backupFileProposal(directory, request.database, person.now()));
    if (!path) {
        return {ShrinkOutcome::Box::None, QString(), std::nullopt};
    }
    if (path->isEmpty()) {
        return warningBox(emptyBackupFileMessage());
    }
    // A cancelled backup leaves the log as it was, and a failed one claims nothing: the backup's
    // line is a success's only.
    return runShrinkBatch(server, backupShrinkBatch(request, *path), LongWork::BackingUp, request,
                          backedUpLine(*path), kind);
}

// The Azure SQL services keep the chain and the model themselves: no state read, no switch, no
// backup; a checkpoint and the shrink.
ShrinkOutcome shrinkOnService(ServerLink& server, const ShrinkRequest& request, ServerKind kind)
{
    if (request.stopGrowth) {
        return warningBox(serviceModelRefusal(kind));
    }
    return runShrinkBatch(server, serviceShrinkBatch(request, kind), LongWork::Shrinking, request,
                          QString(), kind);
}

} // namespace

ShrinkOutcome shrink(ServerLink& server, Operator& person, const ShrinkRequest& request)
{
    // A link lost since the list was loaded is made again with the same login, so that the
    // kind below is the server's and not that of a closed connection.
    if (!server.connected()) {
        if (const std::optional<QString> error = server.reconnect()) {
            return errorBox(*error);
        }
    }
    const ServerKind kind = serverKind(server.serverVersion(), server.engineEdition());
    if (isService(kind)) {
        return shrinkOnService(server, request, kind);
    }
    if (kind == ServerKind::Before2008) {
        return shrinkBefore2008(server, request);
    }

    // From 2008 on the log is truncated by switching the model, so first read what it is and
    // whether the database has partners that forbid the switch. Read-only: when it fails, its
    // error is all the operator gets, and nothing else is sent.
    std::optional<DatabaseState> state;
    {
        const BatchResult read = server.run(databaseStateQuery(request.database, kind));
        if (read.failed) {
            return errorBox(read.error);
        }
        try {
            if (read.rowSets.empty()) {
                throw ResultError::noRowSet();
            }
            state = readDatabaseState(read, kind);
        } catch (const ResultError& error) {
            return errorBox(QString::fromStdString(error.what()));
        }
    }
    if (!state) {
        return warningBox(missingDatabaseMessage(request.database));
    }

    // A whole log backup chain is not broken without the operator's word.
    ChainAnswer answer = ChainAnswer::None;
    if (const std::optional<ChainQuestion> question = chainQuestion(request, *state)) {
        answer = person.ask(*question);
        if (answer == ChainAnswer::Cancel) {
            return {ShrinkOutcome::Box::None, QString(), std::nullopt};
        }
    }
    const ShrinkPlan plan = planShrink(request, *state, answer);
    if (plan.kind == ShrinkCase::BackupAndShrink) {
        return backUpAndShrink(server, person, request, kind);
    }
    if (plan.batch.isEmpty()) {
        return warningBox(plan.refusal);
    }
    // Whatever fails (a statement, the operator's cancel, the link), the model may now be
    // SIMPLE. This holds also when the shrink itself went through and a later statement failed:
    // the size field shows the new size, and the box is an error box with the model's line, not
    // a success, since the batch did not do all it was asked to.
    std::function<QString()> modelLine;
    if (plan.switchesModel()) {
        modelLine = [&] { return modelAfterFailure(server, request.database, plan); };
    }
    return runShrinkBatch(server, plan.batch, LongWork::Shrinking, request, plan.successLine, kind,
                          modelLine);
}

} // namespace workflow
