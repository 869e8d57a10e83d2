#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandrel {

// What orders the frontier of a best-first draft tree.
struct DFlash2FrontierRank {
    double logProbability;
    // The parent's index in the tree being built.
    std::int64_t parent;
    std::int64_t token;
};

// The index of the node to take next from a non-empty frontier: the highest log-probability, then
// the smaller parent, then the smaller token, then the earlier node, so that equal scores always
// grow the same tree.
template <typename Node, typename RankOf>
std::size_t dflash2BestInFrontier(const std::vector<Node>& frontier, RankOf rankOf) {
    std::size_t best = 0;
    DFlash2FrontierRank bestRank = rankOf(frontier[0]);
    for (std::size_t i = 1; i < frontier.size(); ++i) {
        const DFlash2FrontierRank rank = rankOf(frontier[i]);
        const bool better = rank.logProbability != bestRank.logProbability
                                ? rank.logProbability > bestRank.logProbability
                            : rank.parent != bestRank.parent ? rank.parent < bestRank.parent
                                                             : rank.token < bestRank.token;
        if (better) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace zandrel
