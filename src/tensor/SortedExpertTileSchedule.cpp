#include "tensor/SortedExpertTileSchedule.hpp"

#include <algorithm>

namespace zandrel {

std::int64_t SortedExpertTileSchedule::tileCount(std::int64_t routes, std::int64_t experts) noexcept {
    if (routes <= 0 || experts <= 0) {
        return 0;
    }
    return std::min(routes, experts) + (routes + kTileRows - 1) / kTileRows - 1;
}

SortedExpertTileSchedule SortedExpertTileSchedule::make(const std::vector<std::int64_t>& sortedExperts,
                                                        std::int64_t experts) {
    const auto routes = static_cast<std::int64_t>(sortedExperts.size());
    const std::int64_t count = tileCount(routes, experts);
    SortedExpertTileSchedule schedule;
    schedule.tileStarts.assign(static_cast<std::size_t>(count), routes);
    schedule.tileRows.assign(static_cast<std::size_t>(count), 0);
    schedule.tileExperts.assign(static_cast<std::size_t>(count), 0);
    // Each expert's tiles follow those of all lower experts (the kernel's prefix sum of tile counts).
    std::int64_t position = 0;
    for (std::int64_t expert = 0; expert < experts; ++expert) {
        const auto first = std::lower_bound(sortedExperts.begin(), sortedExperts.end(), expert);
        const auto last = std::upper_bound(sortedExperts.begin(), sortedExperts.end(), expert);
        const std::int64_t start = first - sortedExperts.begin();
        const std::int64_t expertRoutes = last - first;
        for (std::int64_t tile = 0; tile * kTileRows < expertRoutes && position < count; ++tile, ++position) {
            const auto slot = static_cast<std::size_t>(position);
            schedule.tileStarts[slot] = start + kTileRows * tile;
            schedule.tileRows[slot] = std::min(kTileRows, expertRoutes - kTileRows * tile);
            schedule.tileExperts[slot] = expert;
        }
    }
    return schedule;
}

}  // namespace zandrel
