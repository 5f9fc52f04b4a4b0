// Every line, caption and piece of advice that the workflow puts before the operator: the boxes
// OK ends in, the chain question and its answers, the lines about the model, the backup and what
// holds the log. The texts a translator reads; decisions are made elsewhere (Plan.h, Shrink.h).
#pragma once

#include "workflow/Reads.h"
#include "workflow/Server.h"
#include "workflow/ServerLink.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace workflow {

// What the operator answers when a shrink would break a whole log backup chain.
enum class ChainAnswer {
    None,           // nothing was asked: there is no chain to lose
    BackUp,         // "备份日志后收缩": back the log up, then shrink
    SwitchToSimple, // "改为简单恢复模式": the switch, which breaks the chain
    ShrinkAsIs,     // "直接收缩": a partnered database shrunk without a backup
    Continue,       // "继续": the ticked box's switch to SIMPLE for good
    Cancel,         // "取消": nothing is sent
};
QString answerText(ChainAnswer answer); // the button's caption

// The chain question for the database: the switch for good (the box ticked), or the choice
// between a backup and the switch.
QString chainQuestionText(const QString& database, bool stopGrowth);

// ---- The boxes OK ends in
// ---------------------------------------------------------------------------

QString shrunkLine();                             // "Log文件收缩成功！"
QString aboveTargetLine(const QString& sizeText); // the file stayed above its target
QString cancelledLine();                          // "操作已取消。"
QString emptyBackupFileMessage();
QString missingDatabaseMessage(const QString& database);
QString partneredRefusal();                        // the box ticked for a partnered database
QString unknownModelRefusal(const QString& model); // a model this tool does not know
// The warning when the box is ticked on an Azure SQL service: the service keeps the model FULL.
QString serviceModelRefusal(ServerKind kind);

// ---- Lines a box gains
// ------------------------------------------------------------------------------

// A switch to SIMPLE and back broke a whole chain.
QString chainBrokenLine();
// After a failed batch that may have switched the model: set back, not set back (with the
// server's words), not known (the model could not be read again), or left in SIMPLE as the
// ticked box asked. errorText is an error as a box shows it.
QString restoredLine(const QString& model);
QString notRestoredLine(const QString& modelNow, const QString& errorText);
QString modelUnknownLine(const QString& errorText);
QString switchedToSimpleLine();
// After the backup: "日志已备份到：PATH".
QString backedUpLine(const QString& path);

// The line a shrink that missed its target gains when something holds the log: the server's
// word for it and what the administrator can do. Empty for NOTHING and for no word at all.
QString logReuseWaitLine(const QString& reason, ServerKind kind = ServerKind::Sql2012On);
// The advice alone, for any word the server may use.
QString logReuseWaitAdvice(const QString& reason, ServerKind kind = ServerKind::Sql2012On);

// ---- A log's usage ------------------------------------------------------------------------------

// The usage field: "活动 P%，VLF N 个".
QString usageText(int activePercent, qint64 vlfs);
// The usage field when the login may not read the VLFs.
QString usageRefusedText();
// The usage's tooltip, one fact a line: the active part and where it ends, what that means for
// a shrink, the VLFs, and (where the server says it, reasonKnown) what holds the log with the
// advice for it.
QString usageTooltip(const FileUsage& usage, bool reasonKnown, const QString& reason,
                     ServerKind kind);
// The line the success box gains after the usage was read again: "虚拟日志文件：N 个。".
QString vlfCountLine(qint64 vlfs);

// ---- Long work
// --------------------------------------------------------------------------------------

// What a long batch does, for the operator who waits for it.
QString longWorkText(LongWork work);

// ---- Growing the log back

QString resizeCaption(); // the dialog's title, "调整Log文件大小"
// Why the button is off on Azure SQL Database.
QString resizeButtonTooltipOnService();
// The warnings that refuse the dialog's input before anything is sent.
QString resizeSizeEmptyMessage();
QString resizeSizeNotNumberMessage();
QString resizeSizeNotLargerMessage(const QString& currentSize);
QString resizeGrowthNotNumberMessage();
QString resizeGrowthOutOfRangeMessage();
// The dialog's forecast: the steps that will be taken and the VLFs the log will then hold.
QString resizeForecastText(qsizetype steps, qint64 vlfs);
// The same where the log's VLFs now are not known: the VLFs the growth adds.
QString resizeForecastAddedText(qsizetype steps, qint64 vlfs);
// The box of a growth that ran to its end; the VLFs as read afterwards, when they were.
QString resizeDoneText(qint64 newMb, qint64 growthMb, std::optional<qint64> vlfs);
// The size the file has now, after a growth that failed or was cancelled.
QString sizeNowLine(const QString& size);

// ---- Before the login: the server could not be looked at (the connect box's second line;
// host and instance already made visible)

QString unknownHostLine(const QString& host);
QString noServerAtPortLine(const QString& host, int port);
QString probeTimedOutLine(const QString& host, int port);
QString notSqlServerLine(const QString& host, int port, const QString& reason);
QString handshakeFailedLine(const QString& host, int port, const QString& reason);
// The Browser answered, not for the instance: the instances it listed.
QString unknownInstanceLine(const QString& host, const QString& instance,
                            const QStringList& listed);
QString instanceWithoutTcpLine(const QString& host, const QString& instance);
// No Browser answered: "SQL Browser（UDP 1434）没有应答".
QString browserSilentLine(const QString& host, const QString& instance);
// The remembered trust answers could not be read, and were ignored.
QString trustFileIgnoredLine(const QString& reason);
// An answer given "always" could not be written to the remembered answers.
QString answerNotRememberedLine(const QString& reason);
// The server's certificate is expired or not yet valid: no login can trust it.
QString certificateOutOfDateLine(const QString& notBefore, const QString& notAfter);
// A login refused because the certificate at login was not the one checked before it.
QString certificateChangedAtLoginLine();

} // namespace workflow
