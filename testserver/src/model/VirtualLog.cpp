/*
 * Builds and keeps up the VLF list of a log file: how many VLFs a new file or a growth gets, how a
 * size is cut into them, marking the active ones, numbering them in pass order, and finding where
 * a shrink ends and dropping the VLFs past it. Sizes are in KB, and every file offset counts the
 * 8-KB header before the first VLF. numberVlfs reads the active marks, so they must be set before
 * it runs.
 */
#include "model/VirtualLog.h"

#include <algorithm>
#include <stdexcept>

namespace testserver {

namespace {

constexpr std::int64_t kPageKb = 8;
constexpr std::int64_t kMb = 1024;

// `roomKb` split into `count` VLFs of whole pages, the last taking the rest; fewer when the
// room holds fewer pages.
std::vector<Vlf> splitVlfs(std::int64_t roomKb, int count)
{
    if (roomKb < kPageKb || count < 1)
        return {};
    // Capping n at the pages the room holds gives each VLF at least one page; 20 KB asked for in 4
    // gives n = 2.
    const std::int64_t n = std::min<std::int64_t>(count, roomKb / kPageKb);
    // Each share is rounded down to whole pages and the last takes the rest: 100 KB in 3 gives 32,
    // 32 and 100 − 64 = 36.
    const std::int64_t each = roomKb / n / kPageKb * kPageKb;
    std::vector<Vlf> vlfs(static_cast<std::size_t>(n));
    for (Vlf& v : vlfs)
        v.sizeKb = each;
    vlfs.back().sizeKb = roomKb - each * (n - 1);
    return vlfs;
}

} // namespace

int vlfCountForNewFile(std::int64_t sizeKb, const Generation& g)
{
    // Exactly 64 MB gives 1 from 2022 on but 8 before, because the case of 4 is strictly below 64
    // MB.
    if (g.since(Release::Sql2022) && sizeKb <= 64 * kMb)
        return 1;
    if (sizeKb < 64 * kMb)
        return 4;
    if (sizeKb <= 1024 * kMb)
        return 8;
    return 16;
}

int vlfCountForGrowth(std::int64_t oldKb, std::int64_t growthKb, const Generation& g)
{
    // g < s / 8 comes first: a small step on a large log is a single VLF, however many MB.
    if (g.since(Release::Sql2014) && growthKb * 8 < oldKb)
        return 1;
    if (growthKb <= 64 * kMb)
        return g.since(Release::Sql2022) ? 1 : 4;
    if (growthKb <= 1024 * kMb)
        return 8;
    return 16;
}

std::vector<Vlf> evenVlfs(std::int64_t sizeKb, int count)
{
    // The header comes off the size before the split, so the VLFs together fill the rest of the
    // file.
    return splitVlfs(sizeKb - kLogHeaderKb, count);
}

void appendGrowth(std::vector<Vlf>& vlfs, std::int64_t growthKb, int count)
{
    // A growth has no header, so all of growthKb is split.
    const std::vector<Vlf> added = splitVlfs(growthKb, count);
    vlfs.insert(vlfs.end(), added.begin(), added.end());
}

std::vector<Vlf> fixedVlfs(std::int64_t sizeKb, std::int64_t vlfKb)
{
    // Example: 100 KB in VLFs of 32 gives n = 3 and sizes 24, 32 and 36. There are no VLFs when
    // the file is smaller than one vlfKb or a VLF is no bigger than the header.
    const std::int64_t n = sizeKb / vlfKb;
    if (n < 1 || vlfKb <= kLogHeaderKb)
        return {};
    std::vector<Vlf> vlfs(static_cast<std::size_t>(n));
    for (Vlf& v : vlfs)
        v.sizeKb = vlfKb;
    vlfs.front().sizeKb -= kLogHeaderKb;
    vlfs.back().sizeKb += sizeKb - n * vlfKb;
    return vlfs;
}

void activateFromStart(std::vector<Vlf>& vlfs, std::int64_t usedKb)
{
    if (usedKb <= 0 || vlfs.empty())
        return;
    // The first VLF is marked even when usedKb ends inside the header, so any used log has an
    // active VLF.
    vlfs.front().active = true;
    std::int64_t begin = kLogHeaderKb;
    for (Vlf& v : vlfs) {
        // begin is the VLF's start offset; each VLF that starts before usedKb is marked.
        if (begin >= usedKb)
            break;
        v.active = true;
        begin += v.sizeKb;
    }
}

void activateRun(std::vector<Vlf>& vlfs, std::size_t first, std::size_t count)
{
    // Indices wrap modulo the size, and k is capped at the size, so a count above it marks each
    // VLF once.
    for (std::size_t k = 0; k < count && k < vlfs.size(); ++k)
        vlfs[(first + k) % vlfs.size()].active = true;
}

std::optional<ActiveRun> activeRun(const std::vector<Vlf>& vlfs)
{
    const std::size_t n = vlfs.size();
    std::optional<std::size_t> first, last;
    std::size_t starts = 0, active = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!vlfs[i].active)
            continue;
        ++active;
        // A VLF starts a run when the VLF before it is inactive and ends one when the VLF after it
        // is inactive, wrapping between the first VLF and the last.
        if (!vlfs[(i + n - 1) % n].active) {
            ++starts;
            first = i;
        }
        if (!vlfs[(i + 1) % n].active)
            last = i;
    }
    if (active == 0)
        return std::nullopt;
    // With every VLF active no start is found, so the run is taken as the whole file from VLF 0.
    if (active == n)
        return ActiveRun{0, n - 1};
    // More than one start means separate runs, which give no single log order.
    if (starts != 1)
        return std::nullopt;
    return ActiveRun{*first, *last};
}

std::int64_t numberVlfs(std::vector<Vlf>& vlfs, std::int64_t firstSeqNo)
{
    const std::optional<ActiveRun> run = activeRun(vlfs);
    std::int64_t seq = firstSeqNo;
    // Here any active VLF means separate runs, which throws; otherwise every VLF is marked never
    // used.
    if (!run) {
        for (Vlf& v : vlfs) {
            if (v.active)
                throw std::logic_error("the active VLFs do not follow each other");
            v.seqNo = 0;
            v.parity = 0;
        }
        return seq;
    }
    const std::size_t n = vlfs.size();
    // For 5 VLFs and a run from 3 to 1: VLFs 2, 3 and 4 get the first three numbers with parity
    // 64, then VLFs 0 and 1 get the next two with parity 128.
    const bool wrapped = run->first > run->last;
    // A log that went round the file's end: the VLFs after its end hold the pass before.
    if (wrapped) {
        for (std::size_t i = run->last + 1; i < n; ++i) {
            vlfs[i].seqNo = seq++;
            vlfs[i].parity = 64;
        }
    }
    for (std::size_t i = 0; i <= run->last; ++i) {
        vlfs[i].seqNo = seq++;
        // Without a wrap, every VLF from the file's first to the run's end counts as this pass,
        // including inactive ones before the run.
        vlfs[i].parity = wrapped ? 128 : 64;
    }
    if (!wrapped) {
        for (std::size_t i = run->last + 1; i < n; ++i) {
            vlfs[i].seqNo = 0;
            vlfs[i].parity = 0;
        }
    }
    return seq;
}

std::int64_t activeKb(const std::vector<Vlf>& vlfs)
{
    std::int64_t kb = 0;
    for (const Vlf& v : vlfs)
        if (v.active)
            kb += v.sizeKb;
    return kb;
}

std::int64_t shrunkLogSizeKb(const std::vector<Vlf>& vlfs, std::int64_t sizeKb,
                             std::int64_t floorKb)
{
    if (vlfs.size() < 2)
        return sizeKb;
    // The floor rises to the end of the second VLF and of each active VLF, so a shrink keeps at
    // least two VLFs and every active one.
    std::int64_t floor = floorKb;
    std::int64_t end = kLogHeaderKb;
    for (std::size_t i = 0; i < vlfs.size(); ++i) {
        end += vlfs[i].sizeKb;
        if (i == 1 || vlfs[i].active)
            floor = std::max(floor, end);
    }
    end = kLogHeaderKb;
    // Returns the first VLF end at or above the floor, capped at the file's size. Header 8 and
    // VLFs 24, 32, 36 with floorKb 40: the second VLF ends at 64, so the result is 64.
    for (const Vlf& v : vlfs) {
        end += v.sizeKb;
        if (end >= floor)
            return std::min(end, sizeKb);
    }
    return sizeKb;
}

void cutVlfs(std::vector<Vlf>& vlfs, std::int64_t sizeKb)
{
    std::int64_t begin = kLogHeaderKb;
    std::size_t keep = 0;
    // A VLF is kept while it begins before sizeKb; begin tracks each VLF's start offset.
    while (keep < vlfs.size() && begin < sizeKb)
        begin += vlfs[keep++].sizeKb;
    vlfs.resize(keep);
}

} // namespace testserver
