#pragma once
// A log file's virtual log files (VLFs): the units in which the log is written, reused and cut
// off by a shrink. A log file begins with an 8-KB header; its VLFs follow one another from
// there to the end of the file. The catalogue describes them or leaves them to the rule by which
// a server cuts a new log into VLFs (Catalogue.cpp); DBCC LOGINFO and sys.dm_db_log_info show
// them, a truncation leaves only the VLF that holds the log's current end active, a shrink
// of a log ends it at a VLF boundary, and a growth (ALTER DATABASE … MODIFY FILE) adds VLFs
// after the last one (engine/LogMaintenance.cpp).

#include "model/Generation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testserver {

// The header that every log file starts with; the first VLF begins after it.
constexpr std::int64_t kLogHeaderKb = 8;

struct Vlf {
    std::int64_t sizeKb = 0;
    std::int64_t seqNo = 0; // FSeqNo; 0: never used
    int parity = 0;         // 0 never used, then 64 and 128 by turns, a pass through the file each
    bool active = false;
};

// How many VLFs a server of `g` cuts a log file of `sizeKb` into when it creates it: 4 below
// 64 MB, 8 up to 1 GB, 16 above; from 2022 (and in the Azure services) 1 up to 64 MB.
int vlfCountForNewFile(std::int64_t sizeKb, const Generation& g);

// How many VLFs a server of `g` adds when a log of `oldKb` grows by `growthKb` in one step. From
// 2014 a growth below an eighth of the file is one VLF, whatever its size; otherwise 4 up to
// 64 MB (from 2022, and in the Azure services, 1), 8 up to 1 GB, 16 above. Unlike a new file's
// rule, a growth of exactly 64 MB still counts as a small one.
int vlfCountForGrowth(std::int64_t oldKb, std::int64_t growthKb, const Generation& g);

// Appends to `vlfs` the VLFs of a growth of `growthKb` (whole pages): `count` of them, whole
// pages each, the last taking what is left, never used (FSeqNo 0, parity 0) and inactive.
void appendGrowth(std::vector<Vlf>& vlfs, std::int64_t growthKb, int count);

// A file of `sizeKb` cut into `count` VLFs of whole pages after its header, the last taking what
// is left (fewer when the file is too small for that many).
std::vector<Vlf> evenVlfs(std::int64_t sizeKb, int count);

// A file of `sizeKb` cut into VLFs of `vlfKb` each counted from the file's start, so that VLF k
// ends at (k + 1) × vlfKb: the first is 8 KB shorter (the header takes the rest of its share),
// the last takes what is left over.
std::vector<Vlf> fixedVlfs(std::int64_t sizeKb, std::int64_t vlfKb);

// Marks active the VLFs that the file's first `usedKb` reach into, the header counted: a log
// used from its start, which no shrink can cut below its used space (at least one VLF when
// usedKb > 0).
void activateFromStart(std::vector<Vlf>& vlfs, std::int64_t usedKb);

// Marks active `count` VLFs from `first` on, going round from the file's last VLF to its first.
void activateRun(std::vector<Vlf>& vlfs, std::size_t first, std::size_t count);

// The active VLFs as one run going round the file: its first and its last VLF (where the log
// ends). None when no VLF is active or the active ones do not follow each other.
struct ActiveRun {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<ActiveRun> activeRun(const std::vector<Vlf>& vlfs);

// Gives the VLFs their sequence numbers and parities, from `firstSeqNo` on, as the log went
// through the file: the VLFs up to the active run's end were used in this pass, numbered along
// the file; when the run goes round the file's end, those after it were used in the pass before,
// with the lower numbers; the rest were never used (0). Requires an active run or no active VLF.
// Returns the number after the highest one given.
std::int64_t numberVlfs(std::vector<Vlf>& vlfs, std::int64_t firstSeqNo);

// The sum of the VLFs' sizes that are active.
std::int64_t activeKb(const std::vector<Vlf>& vlfs);

// Where a log file of `sizeKb` holding `vlfs` ends after a shrink that may not go below
// `floorKb`: the first VLF boundary at or above it, never before the end of the last active VLF
// nor before the end of the second VLF, never above the file's size.
std::int64_t shrunkLogSizeKb(const std::vector<Vlf>& vlfs, std::int64_t sizeKb,
                             std::int64_t floorKb);

// Drops the VLFs that begin at or after `sizeKb` (a shrink's new end, on a VLF boundary).
void cutVlfs(std::vector<Vlf>& vlfs, std::int64_t sizeKb);

} // namespace testserver
