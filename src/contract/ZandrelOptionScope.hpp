#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "contract/ZandrelFamilyID.hpp"

namespace zandrel {

// Where an option takes effect, written in one command's family enumeration. The lists may come in
// any order and with repeats; scoping an option stores them normalised.
template <ZandrelFamilyID Family>
struct ZandrelOptionScope {
    std::vector<Family> families;
    // Families that accept the option but run without it.
    std::vector<Family> ignoredBy;

    bool operator==(const ZandrelOptionScope&) const = default;
};

// Every family but the excluded and the ignoring ones. An excluded family that also ignores the option
// only ignores it; one that is merely excluded refuses it.
template <ZandrelFamilyID Family>
ZandrelOptionScope<Family> except(std::initializer_list<Family> excluded = {},
                                  std::initializer_list<Family> ignoredBy = {}) {
    const auto leftOut = [&](Family family) {
        return std::ranges::find(excluded, family) != excluded.end() ||
               std::ranges::find(ignoredBy, family) != ignoredBy.end();
    };
    ZandrelOptionScope<Family> scope{.families = {}, .ignoredBy = ignoredBy};
    for (const Family family : allCases<Family>()) {
        if (!leftOut(family)) {
            scope.families.push_back(family);
        }
    }
    return scope;
}

}  // namespace zandrel
