#include "workflow/Resize.h"

#include "workflow/Quoting.h"
#include "workflow/Reads.h"
#include "workflow/Wording.h"

#include <limits>

namespace workflow {

namespace {

constexpr qint64 kKbPerMb = 1024;

} // namespace

std::optional<qint64> typedMegabytes(const QString& text)
{
    if (!isWholeNumber(text)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return value;
}

VlfRule vlfRule(ServerKind kind, const QString& serverVersion)
{
    if (kind == ServerKind::ManagedInstance || kind == ServerKind::AzureSqlDatabase) {
        return VlfRule::From2022;
    }
    const int major = majorVersion(serverVersion);
    if (major >= 16) {
        return VlfRule::From2022;
    }
    return major >= 12 ? VlfRule::From2014 : VlfRule::Before2014;
}

int vlfsForGrowth(VlfRule rule, qint64 sizeKb, qint64 growthKb)
{
    if (rule != VlfRule::Before2014 && growthKb * 8 < sizeKb) {
        return 1;
    }
    if (growthKb <= 64 * kKbPerMb) {
        return rule == VlfRule::From2022 ? 1 : 4;
    }
    return growthKb <= 1024 * kKbPerMb ? 8 : 16;
}

std::vector<qint64> growthSteps(qint64 currentKb, qint64 newMb)
{
    std::vector<qint64> steps;
    if (newMb * kKbPerMb <= currentKb) {
        return steps;
    }
    // From the whole MB the file holds, so that no step grows more than the step's size.
    qint64 size = currentKb / kKbPerMb;
    while (newMb - size > kGrowthStepMb) {
        size += kGrowthStepMb;
        steps.push_back(size);
    }
    steps.push_back(newMb);
    return steps;
}

qint64 vlfsAfter(VlfRule rule, qint64 currentKb, qint64 currentVlfs,
                 const std::vector<qint64>& stepsMb)
{
    qint64 vlfs = currentVlfs;
    qint64 sizeKb = currentKb;
    for (const qint64 stepMb : stepsMb) {
        const qint64 nextKb = stepMb * kKbPerMb;
        vlfs += vlfsForGrowth(rule, sizeKb, nextKb - sizeKb);
        sizeKb = nextKb;
    }
    return vlfs;
}

qint64 offeredGrowthMb(const QString& growthText)
{
    constexpr qint64 kDefaultMb = 64;
    const std::optional<qint64> kilobytes = sizeKilobytes(growthText);
    if (!kilobytes || *kilobytes <= 0 || *kilobytes % kKbPerMb != 0) {
        return kDefaultMb;
    }
    return *kilobytes / kKbPerMb;
}

ResizeCheck checkResize(const ResizeInput& input, const QString& currentSize)
{
    if (input.newSize.isEmpty()) {
        return {std::nullopt, resizeSizeEmptyMessage()};
    }
    const std::optional<qint64> newMb = typedMegabytes(input.newSize);
    if (!newMb) {
        return {std::nullopt, resizeSizeNotNumberMessage()};
    }
    const std::optional<qint64> currentKb = sizeKilobytes(currentSize);
    if (!currentKb || *newMb * kKbPerMb <= *currentKb) {
        return {std::nullopt, resizeSizeNotLargerMessage(currentSize)};
    }
    const std::optional<qint64> growthMb = typedMegabytes(input.growth);
    if (!growthMb) {
        return {std::nullopt, resizeGrowthNotNumberMessage()};
    }
    if (*growthMb == 0 || *growthMb > *newMb) {
        return {std::nullopt, resizeGrowthOutOfRangeMessage()};
    }
    return {ResizePlan{growthSteps(*currentKb, *newMb), *newMb, *growthMb}, QString()};
}

} // namespace workflow
