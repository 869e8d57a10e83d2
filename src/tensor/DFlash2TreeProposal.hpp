#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace zandrel {

// A draft token tree as plain lists. Node 0 is the root and holds the anchor (the last confirmed
// token); nodes are numbered in the order they were chosen and every parent precedes its children,
// so siblings need not be adjacent and every prefix is itself a tree.
struct DFlash2TreeProposal {
    std::vector<std::int64_t> tokens;
    // −1 for the root.
    std::vector<std::int64_t> parents;
    // Cumulative log-probability of the path from the root; 0 for the root.
    std::vector<double> logProbabilities;
    // Nodes whose token came from, or was confirmed by, a path copied from the context.
    std::set<std::int64_t> copyRows = {};

    bool operator==(const DFlash2TreeProposal&) const = default;

    // The root and the first `nodes` chosen nodes; requires 0 ≤ nodes < tokens.size().
    DFlash2TreeProposal prefix(std::int64_t nodes) const;

    // The tree with `path` (a continuation copied from the context) grafted in as a chain from the
    // root whose every edge has probability at least `probability`, re-ordered best-first and cut
    // to `maximumNodes` (1…15) nodes besides the root. Requires 0 < probability < 1, a root and
    // parents that precede their children.
    DFlash2TreeProposal mergingCopy(const std::vector<std::int64_t>& path, std::int64_t maximumNodes,
                                    double probability = 0.75) const;
};

}  // namespace zandrel
