/*
 * Builds every text the workflow shows the operator from translatable source strings, each through
 * QCoreApplication::translate under the one context "Wording", so a single translation file covers
 * them all. The functions hold no state beyond two constant tables. They take values already
 * decided elsewhere, such as names, models, sizes, hosts and ports, and fill the %n markers with
 * QString::arg. Some names and server words pass through text::displayName or withoutOuterControls
 * before they are placed. The usage tooltip, the wait line and the advice build on one another:
 * usageTooltip calls logReuseWaitLine, which calls logReuseWaitAdvice.
 */
#include "workflow/Wording.h"

#include "text/Visible.h"
#include "workflow/Quoting.h"

#include <QCoreApplication>
#include <QStringList>

namespace workflow {

QString answerText(ChainAnswer answer)
{
    // Each answer maps to its button caption. None has no button, so it breaks out of the switch
    // to the empty string at the end, as any value outside the enumerators would.
    switch (answer) {
    case ChainAnswer::BackUp:
        return QCoreApplication::translate("Wording", "备份日志后收缩");
    case ChainAnswer::SwitchToSimple:
        return QCoreApplication::translate("Wording", "改为简单恢复模式");
    case ChainAnswer::ShrinkAsIs:
        return QCoreApplication::translate("Wording", "直接收缩");
    case ChainAnswer::Continue:
        return QCoreApplication::translate("Wording", "继续");
    case ChainAnswer::Cancel:
        return QCoreApplication::translate("Wording", "取消");
    case ChainAnswer::None:
        break;
    }
    return {};
}

QString chainQuestionText(const QString& database, bool stopGrowth)
{
    const QString name = text::displayName(database);
    // stopGrowth picks the single yes-or-no question about a switch for good; otherwise the text
    // sets out both choices, backup or switch, and asks nothing.
    if (stopGrowth) {
        return QCoreApplication::translate(
                   "Wording", "数据库“%1”的日志备份链完整。改为简单恢复模式后，备份链将中断，"
                              "以后也不能再做日志备份。\n继续吗？")
            .arg(name);
    }
    return QCoreApplication::translate(
               "Wording", "数据库“%1”的日志备份链完整。\n备份日志后收缩，备份链保持完整；"
                          "改为简单恢复模式后收缩，备份链将中断。")
        .arg(name);
}

QString shrunkLine()
{
    return QCoreApplication::translate("Wording", "Log文件收缩成功！");
}

QString aboveTargetLine(const QString& sizeText)
{
    return QCoreApplication::translate("Wording", "Log文件未能收缩到目标大小，当前大小：%1")
        .arg(sizeText);
}

QString cancelledLine()
{
    return QCoreApplication::translate("Wording", "操作已取消。");
}

QString emptyBackupFileMessage()
{
    return QCoreApplication::translate("Wording", "备份文件不能为空");
}

QString missingDatabaseMessage(const QString& database)
{
    // The database name is shown as text::displayName returns it, not as typed.
    return QCoreApplication::translate("Wording", "数据库不存在：%1")
        .arg(text::displayName(database));
}

QString partneredRefusal()
{
    return QCoreApplication::translate("Wording",
                                       "数据库处于可用性组或数据库镜像中，不能改为简单恢复模式");
}

QString unknownModelRefusal(const QString& model)
{
    // The model word is placed as withoutOuterControls returns it.
    return QCoreApplication::translate("Wording", "无法识别数据库的恢复模式：%1")
        .arg(withoutOuterControls(model));
}

QString serviceModelRefusal(ServerKind kind)
{
    // Only AzureSqlDatabase gets the first text; every other kind gets the managed-instance text.
    return kind == ServerKind::AzureSqlDatabase
               ? QCoreApplication::translate(
                     "Wording", "Azure SQL 数据库只能使用完整恢复模式，日志由服务自动备份。")
               : QCoreApplication::translate(
                     "Wording", "托管实例的数据库只能使用完整恢复模式，日志由服务自动备份。");
}

QString chainBrokenLine()
{
    return QCoreApplication::translate("Wording",
                                       "日志备份链已中断，请尽快做一次完整备份或差异备份。");
}

QString restoredLine(const QString& model)
{
    return QCoreApplication::translate("Wording", "恢复模式已还原为%1。").arg(model);
}

QString notRestoredLine(const QString& modelNow, const QString& errorText)
{
    // The two-argument arg fills %1 and %2 in one pass, so a marker inside modelNow is not filled
    // with errorText.
    return QCoreApplication::translate("Wording", "恢复模式未能还原，数据库仍为%1：%2")
        .arg(modelNow, errorText);
}

QString modelUnknownLine(const QString& errorText)
{
    return QCoreApplication::translate("Wording", "未能读取恢复模式，数据库可能仍为SIMPLE：%1")
        .arg(errorText);
}

QString switchedToSimpleLine()
{
    return QCoreApplication::translate("Wording", "数据库已改为简单恢复模式。");
}

QString backedUpLine(const QString& path)
{
    return QCoreApplication::translate("Wording", "日志已备份到：%1").arg(path);
}

QString logReuseWaitAdvice(const QString& reason, ServerKind kind)
{
    // One table, by reason and kind of server: the services back the log up themselves.
    const bool service = isService(kind);
    // These rows are tried first and match on both the word and whether the server is a service,
    // so a service can get its own advice for a word that also has a general row. Only LOG_BACKUP
    // has such a row.
    static const struct {
        const char16_t* reason;
        bool service;
        const char* advice;
    } serviceAdvice[] = {
        {u"LOG_BACKUP", true,
         QT_TRANSLATE_NOOP("Wording", "服务每隔几分钟自动备份日志，请稍后再试。")},
    };
    // Upper-casing makes the match ignore case, so a word log_backup still finds the LOG_BACKUP
    // rows. Each row's reason is turned into a QString with fromUtf16 at compare time.
    const QString word = withoutOuterControls(reason).toUpper();
    for (const auto& row : serviceAdvice) {
        if (row.service == service && word == QString::fromUtf16(row.reason)) {
            // QT_TRANSLATE_NOOP only marks the source text for extraction. The lookup under the
            // same context happens here, at call time, so the language loaded at that moment
            // applies.
            return QCoreApplication::translate("Wording", row.advice);
        }
    }
    // Reached for any kind when no service row matched, e.g. LOG_BACKUP on a server that is not a
    // service. CHECKPOINT and XTP_CHECKPOINT share one advice.
    static const struct {
        const char16_t* reason;
        const char* advice;
    } advice[] = {
        {u"LOG_BACKUP", QT_TRANSLATE_NOOP("Wording", "请先备份事务日志（BACKUP LOG），再收缩。")},
        {u"ACTIVE_TRANSACTION",
         QT_TRANSLATE_NOOP("Wording", "请用DBCC OPENTRAN找出未结束的事务并将其结束。")},
        {u"REPLICATION",
         QT_TRANSLATE_NOOP("Wording", "复制的日志读取器或变更数据捕获作业落后，请确认它在运行。")},
        {u"AVAILABILITY_REPLICA",
         QT_TRANSLATE_NOOP("Wording", "辅助副本尚未接收或重做日志，请检查可用性组的同步状态。")},
        {u"DATABASE_MIRRORING",
         QT_TRANSLATE_NOOP("Wording", "镜像数据库落后，请检查数据库镜像的状态。")},
        {u"ACTIVE_BACKUP_OR_RESTORE",
         QT_TRANSLATE_NOOP("Wording", "请等待正在进行的备份或还原结束。")},
        {u"CHECKPOINT", QT_TRANSLATE_NOOP("Wording", "请执行CHECKPOINT后重试。")},
        {u"XTP_CHECKPOINT", QT_TRANSLATE_NOOP("Wording", "请执行CHECKPOINT后重试。")},
    };
    // The first row whose word matches wins; an unmatched word falls through to the generic advice
    // below.
    for (const auto& row : advice) {
        if (word == QString::fromUtf16(row.reason)) {
            return QCoreApplication::translate("Wording", row.advice);
        }
    }
    // DATABASE_SNAPSHOT_CREATION, LOG_SCAN, OLDEST_PAGE, OTHER_TRANSIENT, SLOG_SCAN and any word
    // a later server adds: short-lived states.
    return QCoreApplication::translate("Wording", "这是暂时的状态，请稍后重试。");
}

QString logReuseWaitLine(const QString& reason, ServerKind kind)
{
    const QString word = withoutOuterControls(reason);
    // An empty word and NOTHING, in any case, mean nothing holds the log, so there is no line. Any
    // other word is shown as the server gave it, not upper-cased, followed by its advice.
    if (word.isEmpty() || word.compare(u"NOTHING", Qt::CaseInsensitive) == 0) {
        return {};
    }
    return QCoreApplication::translate("Wording", "日志无法截断的原因：%1，%2")
        .arg(word, logReuseWaitAdvice(word, kind));
}

QString usageText(int activePercent, qint64 vlfs)
{
    // activePercent is shown exactly as given; nothing here rounds or clamps it.
    return QCoreApplication::translate("Wording", "活动 %1%，VLF %2 个")
        .arg(activePercent)
        .arg(vlfs);
}

QString usageRefusedText()
{
    return QCoreApplication::translate("Wording", "无权限查看");
}

QString usageTooltip(const FileUsage& usage, bool reasonKnown, const QString& reason,
                     ServerKind kind)
{
    // Whole kilobytes, rounded up: a part that exists never reads as 0 KB.
    const auto kilobytes = [](qint64 bytes) { return (bytes + 1023) / 1024; };
    QStringList lines;
    // Three lines are always present. For example, activeBytes 1 and activeEndBytes 1025 read as 1
    // KB and 2 KB through the kilobytes lambda, and exactly 1024 reads as 1 KB.
    lines << QCoreApplication::translate("Wording", "活动部分 %1 KB，结束于文件的第 %2 KB 处")
                 .arg(kilobytes(usage.activeBytes))
                 .arg(kilobytes(usage.activeEndBytes))
          << QCoreApplication::translate("Wording",
                                         "日志释放之前，文件不能收缩到活动部分结束处以下。")
          << QCoreApplication::translate("Wording", "VLF：共 %1 个，活动 %2 个")
                 .arg(usage.vlfs)
                 .arg(usage.activeVlfs);
    // A fourth line is added only when reasonKnown is set. When logReuseWaitLine returns empty,
    // the line says no reason holds the log and names NOTHING even where the server gave an empty
    // word.
    if (reasonKnown) {
        const QString word = withoutOuterControls(reason);
        const QString line = logReuseWaitLine(word, kind);
        lines << (line.isEmpty()
                      ? QCoreApplication::translate("Wording", "没有阻止日志截断的原因（%1）。")
                            .arg(word.isEmpty() ? QStringLiteral("NOTHING") : word)
                      : line);
    }
    // The lines are joined with newlines, with none after the last.
    return lines.join(u'\n');
}

QString vlfCountLine(qint64 vlfs)
{
    return QCoreApplication::translate("Wording", "虚拟日志文件：%1 个。").arg(vlfs);
}

QString longWorkText(LongWork work)
{
    // BackingUp and Resizing have their own texts. Shrinking breaks out to the shrinking text
    // after the switch, which any value outside the enumerators also gets.
    switch (work) {
    case LongWork::BackingUp:
        return QCoreApplication::translate("Wording", "正在备份日志……");
    case LongWork::Resizing:
        return QCoreApplication::translate("Wording", "正在调整日志大小……");
    case LongWork::Shrinking:
        break;
    }
    return QCoreApplication::translate("Wording", "正在收缩日志……");
}

// ---- Growing the log back

QString resizeCaption()
{
    return QCoreApplication::translate("Wording", "调整Log文件大小");
}

QString resizeButtonTooltipOnService()
{
    return QCoreApplication::translate("Wording", "Azure SQL Database 由服务管理日志文件的大小。");
}

QString resizeSizeEmptyMessage()
{
    return QCoreApplication::translate("Wording", "新的大小不能为空");
}

QString resizeSizeNotNumberMessage()
{
    return QCoreApplication::translate("Wording", "新的大小必须是整数");
}

QString resizeSizeNotLargerMessage(const QString& currentSize)
{
    return QCoreApplication::translate("Wording", "新的大小必须大于现在的大小（%1）")
        .arg(currentSize);
}

QString resizeGrowthNotNumberMessage()
{
    return QCoreApplication::translate("Wording", "自动增长必须是整数");
}

QString resizeGrowthOutOfRangeMessage()
{
    return QCoreApplication::translate("Wording", "自动增长必须大于 0，且不大于新的大小");
}

QString resizeForecastText(qsizetype steps, qint64 vlfs)
{
    // The 8000 MB per step is fixed in the sentence and not computed here; steps and vlfs come
    // from the caller as they are.
    return QCoreApplication::translate("Wording",
                                       "将分 %1 步增长（每步至多 8000 MB），增长后共约 %2 个 VLF。")
        .arg(steps)
        .arg(vlfs);
}

QString resizeForecastAddedText(qsizetype steps, qint64 vlfs)
{
    return QCoreApplication::translate("Wording",
                                       "将分 %1 步增长（每步至多 8000 MB），新增约 %2 个 VLF。")
        .arg(steps)
        .arg(vlfs);
}

QString resizeDoneText(qint64 newMb, qint64 growthMb, std::optional<qint64> vlfs)
{
    // With vlfs present the box names the count read after the growth; without it the sentence
    // ends at the growth setting.
    if (vlfs) {
        return QCoreApplication::translate("Wording",
                                           "Log文件已调整为 %1 MB，自动增长 %2 MB，共 %3 个 VLF。")
            .arg(newMb)
            .arg(growthMb)
            .arg(*vlfs);
    }
    return QCoreApplication::translate("Wording", "Log文件已调整为 %1 MB，自动增长 %2 MB。")
        .arg(newMb)
        .arg(growthMb);
}

QString sizeNowLine(const QString& size)
{
    return QCoreApplication::translate("Wording", "Log文件现在的大小：%1。").arg(size);
}

// ---- Before the login

QString unknownHostLine(const QString& host)
{
    return QCoreApplication::translate("Wording", "找不到主机%1：这个名称无法解析").arg(host);
}

QString noServerAtPortLine(const QString& host, int port)
{
    return QCoreApplication::translate(
               "Wording", "无法连接主机%1的端口%2：那里没有SQL Server在运行，或者连接被阻挡")
        .arg(host)
        .arg(port);
}

QString probeTimedOutLine(const QString& host, int port)
{
    return QCoreApplication::translate("Wording", "主机%1的端口%2没有及时应答").arg(host).arg(port);
}

QString notSqlServerLine(const QString& host, int port, const QString& reason)
{
    return QCoreApplication::translate("Wording", "主机%1的端口%2没有像SQL Server那样应答（%3）")
        .arg(host)
        .arg(port)
        .arg(reason);
}

QString handshakeFailedLine(const QString& host, int port, const QString& reason)
{
    return QCoreApplication::translate("Wording", "无法与主机%1的端口%2建立加密连接：%3")
        .arg(host)
        .arg(port)
        .arg(reason);
}

QString unknownInstanceLine(const QString& host, const QString& instance, const QStringList& listed)
{
    // An empty list gets its own sentence, so no colon is left with nothing after it.
    if (listed.isEmpty()) {
        return QCoreApplication::translate("Wording",
                                           "主机%1的SQL Browser不知道实例%2，也没有列出别的实例")
            .arg(host, instance);
    }
    // The separator between the instances listed, as the language writes a list.
    const QString separator = QCoreApplication::translate("Wording", "、");
    // The instances are joined with the translated separator, and host, instance and the joined
    // list are filled in one pass.
    return QCoreApplication::translate("Wording",
                                       "主机%1的SQL Browser不知道实例%2；它列出的实例：%3")
        .arg(host, instance, listed.join(separator));
}

QString instanceWithoutTcpLine(const QString& host, const QString& instance)
{
    return QCoreApplication::translate("Wording", "主机%1上的实例%2没有启用TCP/IP")
        .arg(host, instance);
}

QString browserSilentLine(const QString& host, const QString& instance)
{
    return QCoreApplication::translate("Wording",
                                       "无法查找主机%1上的实例%2：SQL Browser（UDP 1434）没有应答")
        .arg(host, instance);
}

QString trustFileIgnoredLine(const QString& reason)
{
    return QCoreApplication::translate("Wording", "记住的信任设置无法读取，已忽略：%1").arg(reason);
}

QString answerNotRememberedLine(const QString& reason)
{
    return QCoreApplication::translate("Wording", "这个回答无法记住，下次连接时还会询问：%1")
        .arg(reason);
}

QString certificateOutOfDateLine(const QString& notBefore, const QString& notAfter)
{
    return QCoreApplication::translate(
               "Wording", "服务器的证书不在有效期内（%1 至 %2），无法建立受信任的加密连接")
        .arg(notBefore, notAfter);
}

QString certificateChangedAtLoginLine()
{
    return QCoreApplication::translate("Wording",
                                       "服务器在登录时出示的证书不是检查过的那一张，登录已中止");
}

} // namespace workflow
