#pragma once

#include <concepts>
#include <string>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "contract/ZandrelOptionFamilyRule.hpp"

namespace zandrel {

// A family rule tied to one of the catalog's family enumerations, so that a rule can only name a
// family that exists; the rule's `family` is that case's raw value.
template <RawValueEnumeration Family>
struct ZandrelOptionRule {
    ZandrelOptionFamilyRule rule;

    ZandrelOptionRule(Family family, ZandrelOptionFamilyRule constraints) : rule(std::move(constraints)) {
        rule.family = std::string(toString(family));
    }

    bool operator==(const ZandrelOptionRule&) const = default;
};

}  // namespace zandrel
