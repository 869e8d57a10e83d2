#pragma once

#include <cstdint>
#include <vector>

namespace zandrel {

// How the sorted routed-expert kernels cut routes ordered by expert into tiles of at most 16 rows
// of one expert, computed as the schedule kernel does. Position t of the three arrays describes
// threadgroup row t; a position beyond the tiles in use has start = route count, 0 rows and expert 0,
// so its threadgroups return at once.
struct SortedExpertTileSchedule {
    static constexpr std::int64_t kTileRows = 16;

    std::vector<std::int64_t> tileStarts;
    std::vector<std::int64_t> tileRows;
    std::vector<std::int64_t> tileExperts;

    bool operator==(const SortedExpertTileSchedule&) const = default;

    // min(routes, experts) + ⌈routes/16⌉ − 1: the most tiles any spread of the routes over the
    // experts can need (0 without routes).
    static std::int64_t tileCount(std::int64_t routes, std::int64_t experts) noexcept;

    // The schedule of routes whose experts (each below `experts`) are in ascending order.
    static SortedExpertTileSchedule make(const std::vector<std::int64_t>& sortedExperts,
                                         std::int64_t experts);
};

}  // namespace zandrel
