// Growing a log back to its working size after a shrink: how the server will divide each growth
// into VLFs, the steps the growth is taken in, and whether what the operator typed may be sent.
// The dialog forecasts with these and the batch is made from the same steps, so what the
// operator is told is what is sent.
#pragma once

#include "workflow/Server.h"

#include <optional>
#include <vector>

#include <QString>

namespace workflow {

// How a generation of the server divides one growth of a log into VLFs.
enum class VlfRule {
    Before2014, // 4 up to 64 MB, 8 up to 1 GB, 16 above
    From2014,   // the same, but 1 for a growth under an eighth of the log
    From2022,   // the same as 2014, but 1 up to 64 MB too (also Managed Instance)
};

// Managed Instance reports version 12 but grows as the newest engine does.
VlfRule vlfRule(ServerKind kind, const QString& serverVersion);

// The VLFs one growth of growthKb adds to a log of sizeKb.
int vlfsForGrowth(VlfRule rule, qint64 sizeKb, qint64 growthKb);

// A growth larger than this is taken in steps: one growth of more than 1 GB makes 16 VLFs, so
// 8000 MB makes VLFs of 500 MB, which a log backup clears one by one; 8 GB (a multiple of 4 GB)
// met a growth fault on older servers.
constexpr qint64 kGrowthStepMb = 8000;

// The sizes in MB the file takes one after the other from currentKb to newMb: each at most
// kGrowthStepMb above the one before, the last newMb. Empty when newMb is not above currentKb.
std::vector<qint64> growthSteps(qint64 currentKb, qint64 newMb);

// The VLFs the file holds after those steps, from currentVlfs in a file of currentKb.
qint64 vlfsAfter(VlfRule rule, qint64 currentKb, qint64 currentVlfs,
                 const std::vector<qint64>& stepsMb);

// The autogrowth the dialog offers: the file's growth when it is a whole number of MB
// (sp_helpfile writes "65536 KB"), else 64 MB (a percentage, or no figure read).
qint64 offeredGrowthMb(const QString& growthText);

// The megabytes a field holds: a whole number of at most an int's worth (what SIZE and
// FILEGROWTH take); nothing for anything else.
std::optional<qint64> typedMegabytes(const QString& text);

// What the operator typed in the dialog.
struct ResizeInput {
    QString newSize; // MB
    QString growth;  // MB
};
// What the dialog's OK sends, once the input is accepted.
struct ResizePlan {
    std::vector<qint64> stepsMb;
    qint64 newMb = 0;
    qint64 growthMb = 0;
};

// The plan for the input, or the warning that refuses it before anything is sent: an empty or
// non-numeric size, a size not larger than the file's now (the dialog only grows), a growth
// of 0 or above the new size. currentSize is the size as the window shows it ("N KB").
struct ResizeCheck {
    std::optional<ResizePlan> plan;
    QString refusal;
};
ResizeCheck checkResize(const ResizeInput& input, const QString& currentSize);

} // namespace workflow
