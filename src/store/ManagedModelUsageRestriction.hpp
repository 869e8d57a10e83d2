#pragma once

#include <string>
#include <vector>

#include "store/ManagedModelUsageTerm.hpp"

namespace zandrel {

// The licence terms of a model or adapter under one summary. A model that carries one may be
// used from a folder the user registered only once its terms are acknowledged.
struct ManagedModelUsageRestriction {
    std::string summary;
    // In the order they are shown.
    std::vector<ManagedModelUsageTerm> terms;

    // The first term's licence, which is the one a notice links to; empty without terms.
    std::string licenseURL() const { return terms.empty() ? std::string() : terms.front().licenseURL; }

    bool operator==(const ManagedModelUsageRestriction&) const = default;
};

}  // namespace zandrel
