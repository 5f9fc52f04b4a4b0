#include "workflow/Plan.h"

namespace workflow {

namespace {

const QString kSimple = QStringLiteral("SIMPLE");

// The model as the server spells it, when it is one of the three; else empty.
QString knownModel(const QString& text)
{
    const QString model = normalisedModel(text);
    for (const char16_t* known : {u"FULL", u"BULK_LOGGED", u"SIMPLE"}) {
        if (model == QString::fromUtf16(known)) {
            return model;
        }
    }
    return {};
}

bool cannotBeInAFileName(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"\\/:*?\"<>|").contains(c);
}

} // namespace

std::optional<ChainQuestion> chainQuestion(const ShrinkRequest& request, const DatabaseState& state)
{
    const QString model = knownModel(state.recoveryModel);
    if (!state.chain || model.isEmpty() || model == kSimple ||
        (state.partnered && request.stopGrowth)) {
        return std::nullopt;
    }
    const QString text = chainQuestionText(request.database, request.stopGrowth);
    if (request.stopGrowth) {
        return ChainQuestion{text, {ChainAnswer::Continue, ChainAnswer::Cancel}};
    }
    return ChainQuestion{text,
                         {ChainAnswer::BackUp,
                          state.partnered ? ChainAnswer::ShrinkAsIs : ChainAnswer::SwitchToSimple,
                          ChainAnswer::Cancel}};
}

ShrinkPlan planShrink(const ShrinkRequest& request, const DatabaseState& state, ChainAnswer answer)
{
    ShrinkPlan plan;
    plan.modelBefore = knownModel(state.recoveryModel);

    if (answer == ChainAnswer::BackUp) {
        // The model is never touched on this road: nothing needs setting back after a failure.
        plan.kind = ShrinkCase::BackupAndShrink;
        return plan;
    }
    if (state.partnered) {
        // The server refuses to switch such a database, and a switch would end the partnership.
        if (request.stopGrowth) {
            plan.kind = ShrinkCase::PartneredRefused;
            plan.refusal = partneredRefusal();
        } else {
            plan.kind = ShrinkCase::PartneredAsIs;
            plan.batch = shrinkAsIsBatch(request);
        }
        return plan;
    }
    if (plan.modelBefore.isEmpty()) {
        // Nothing can be switched back to a model that is not known, so nothing is switched.
        plan.kind = ShrinkCase::UnknownModel;
        plan.refusal = unknownModelRefusal(state.recoveryModel);
        return plan;
    }
    if (plan.modelBefore == kSimple) {
        plan.kind = ShrinkCase::AlreadySimple;
        plan.batch = checkpointShrinkBatch(request);
        return plan;
    }
    if (!request.stopGrowth) {
        plan.kind = ShrinkCase::SwitchAndBack;
        plan.batch = switchShrinkBatch(request, plan.modelBefore);
        // Without a chain there was nothing to break.
        if (state.chain) {
            plan.successLine = chainBrokenLine();
        }
    } else {
        plan.kind = ShrinkCase::SwitchAndStay;
        plan.batch = switchShrinkBatch(request, QString());
        plan.successLine = switchedToSimpleLine();
    }
    return plan;
}

QString backupFileProposal(const std::optional<QString>& directory, const QString& database,
                           const QDateTime& now)
{
    QString name = database;
    for (QChar& c : name) {
        if (cannotBeInAFileName(c)) {
            c = u'_';
        }
    }
    const QString file = name + QStringLiteral("_log_") +
                         now.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".trn");
    if (!directory) {
        return file;
    }
    const QString& dir = *directory;
    const QChar separator = dir.contains(u'/') && !dir.contains(u'\\') ? u'/' : u'\\';
    if (dir.endsWith(u'/') || dir.endsWith(u'\\')) {
        return dir + file;
    }
    return dir + separator + file;
}

} // namespace workflow
