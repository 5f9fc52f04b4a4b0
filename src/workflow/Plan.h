// The decisions of OK from 2008 on: which case a shrink is, whether the operator must be asked
// before a whole log backup chain is broken, what is then sent (or refused), and the backup file
// proposed. Pure functions over what the reads found.
#pragma once

#include "workflow/Batches.h"
#include "workflow/Reads.h"
#include "workflow/Wording.h"

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

namespace workflow {

// The case of a shrink, from the database's state, the check box and the operator's answer.
enum class ShrinkCase {
    SwitchAndBack,    // FULL or BULK_LOGGED, box not ticked: SIMPLE for the shrink, then back
    SwitchAndStay,    // FULL or BULK_LOGGED, box ticked: SIMPLE from now on
    AlreadySimple,    // SIMPLE: a checkpoint truncates the log
    PartneredAsIs,    // availability group or mirroring, box not ticked: the model is not touched
    PartneredRefused, // availability group or mirroring, box ticked: nothing is sent
    UnknownModel,     // a model this tool does not know: nothing is sent
    BackupAndShrink,  // FULL or BULK_LOGGED with a chain: the log is backed up, the model kept
};

struct ChainQuestion {
    QString text;
    std::vector<ChainAnswer> answers; // in the order of the buttons; the first is the default
};
// The question, when the database has a chain that the shrink would lose; else nothing.
std::optional<ChainQuestion> chainQuestion(const ShrinkRequest& request,
                                           const DatabaseState& state);

struct ShrinkPlan {
    ShrinkCase kind = ShrinkCase::UnknownModel;
    QString batch;       // what is sent; empty when nothing is
    QString refusal;     // the warning shown instead when nothing is sent
    QString modelBefore; // the model read before, as the server spells it
    QString successLine; // what a successful shrink adds to its box; empty: nothing

    // The batch switches the model to SIMPLE; whether it is meant to switch it back.
    bool switchesModel() const { return switchesBack() || kind == ShrinkCase::SwitchAndStay; }
    bool switchesBack() const { return kind == ShrinkCase::SwitchAndBack; }
};
// The plan for the case and, where the chain question was asked, the operator's answer (not
// Cancel). A backup's batch needs the file: backupShrinkBatch composes it.
ShrinkPlan planShrink(const ShrinkRequest& request, const DatabaseState& state,
                      ChainAnswer answer = ChainAnswer::None);

// The file proposed for the backup: DIRECTORY + "DB_log_YYYYMMDDhhmmss.trn" at the given local
// time. Every character that a file name cannot hold (\ / : * ? " < > | and control characters)
// becomes "_"; the directory's own separator joins them ("\" unless it holds only "/"), added
// when the directory does not end in one. Without a directory, the file name alone.
QString backupFileProposal(const std::optional<QString>& directory, const QString& database,
                           const QDateTime& now);

} // namespace workflow
