#include "tensor/DFlash2TreeProposal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tensor/DFlash2FrontierPick.hpp"
#include "tensor/DFlash2Precondition.hpp"

namespace zandrel {

DFlash2TreeProposal DFlash2TreeProposal::prefix(std::int64_t nodes) const {
    dflash2Require(static_cast<std::uint64_t>(nodes) < tokens.size(),
                   "a tree prefix must keep fewer nodes than the tree has");
    const auto kept = static_cast<std::size_t>(nodes) + 1;
    DFlash2TreeProposal result;
    result.tokens.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(kept));
    result.parents.assign(parents.begin(),
                          parents.begin() + static_cast<std::ptrdiff_t>(std::min(kept, parents.size())));
    result.logProbabilities.assign(
        logProbabilities.begin(),
        logProbabilities.begin() + static_cast<std::ptrdiff_t>(std::min(kept, logProbabilities.size())));
    result.copyRows.insert(copyRows.begin(), copyRows.upper_bound(nodes));
    return result;
}

DFlash2TreeProposal DFlash2TreeProposal::mergingCopy(const std::vector<std::int64_t>& path,
                                                     std::int64_t maximumNodes, double probability) const {
    dflash2Require(probability > 0.0 && probability < 1.0,
                   "a copied path's probability must lie strictly between 0 and 1");
    dflash2Require(maximumNodes >= 1 && maximumNodes <= 15,
                   "a merged tree keeps 1 to 15 nodes besides the root");
    dflash2Require(
        !tokens.empty() && parents.size() == tokens.size() && logProbabilities.size() == tokens.size(),
        "a tree to merge into needs a root and one parent and log-probability per node");
    for (std::size_t node = 1; node < tokens.size(); ++node) {
        dflash2Require(parents[node] >= 0 && static_cast<std::size_t>(parents[node]) < node,
                       "every parent must precede its child");
    }

    std::vector<std::int64_t> nodeTokens = tokens;
    std::vector<std::int64_t> nodeParents = parents;
    std::vector<double> edges(tokens.size(), 0.0);
    for (std::size_t node = 1; node < tokens.size(); ++node) {
        edges[node] = logProbabilities[node] - logProbabilities[static_cast<std::size_t>(parents[node])];
    }
    std::set<std::int64_t> copied = copyRows;

    const double floor = std::log(probability);
    std::int64_t current = 0;
    const std::size_t walked = std::min(path.size(), static_cast<std::size_t>(maximumNodes));
    for (std::size_t step = 0; step < walked; ++step) {
        std::size_t child = 1;
        while (child < nodeTokens.size() &&
               (nodeParents[child] != current || nodeTokens[child] != path[step])) {
            ++child;
        }
        if (child < nodeTokens.size()) {
            if (floor > edges[child]) {
                edges[child] = floor;
                copied.insert(static_cast<std::int64_t>(child));
            }
        } else {
            nodeTokens.push_back(path[step]);
            nodeParents.push_back(current);
            edges.push_back(floor);
            copied.insert(static_cast<std::int64_t>(child));
        }
        current = static_cast<std::int64_t>(child);
    }

    const std::size_t count = nodeTokens.size();
    std::vector<double> cumulative(count, 0.0);
    std::vector<std::vector<std::size_t>> children(count);
    for (std::size_t node = 1; node < count; ++node) {
        const auto parent = static_cast<std::size_t>(nodeParents[node]);
        cumulative[node] = cumulative[parent] + edges[node];
        children[parent].push_back(node);
    }

    std::vector<std::int64_t> newIndex(count, -1);
    newIndex[0] = 0;
    DFlash2TreeProposal result{{nodeTokens[0]}, {-1}, {0.0}};
    std::vector<std::size_t> frontier = children[0];
    while (result.tokens.size() <= static_cast<std::size_t>(maximumNodes) && !frontier.empty()) {
        const std::size_t pick = dflash2BestInFrontier(frontier, [&](std::size_t node) {
            return DFlash2FrontierRank{
                cumulative[node], newIndex[static_cast<std::size_t>(nodeParents[node])], nodeTokens[node]};
        });
        const std::size_t node = frontier[pick];
        frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(pick));
        newIndex[node] = static_cast<std::int64_t>(result.tokens.size());
        result.tokens.push_back(nodeTokens[node]);
        result.parents.push_back(newIndex[static_cast<std::size_t>(nodeParents[node])]);
        result.logProbabilities.push_back(cumulative[node]);
        if (copied.contains(static_cast<std::int64_t>(node))) {
            result.copyRows.insert(newIndex[node]);
        }
        frontier.insert(frontier.end(), children[node].begin(), children[node].end());
    }
    return result;
}

}  // namespace zandrel
