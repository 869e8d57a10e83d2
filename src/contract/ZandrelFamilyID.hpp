#pragma once

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// A runtime-family enumeration of the catalog: its raw values are the family ids that options,
// routing records and reports carry, and its table lists the cases in declaration order, which is
// the order of every family list the catalog stores.
template <typename Family>
concept ZandrelFamilyID = std::is_enum_v<Family> && RawValueEnumeration<Family> && requires {
    { RawValues<Family>::table[0].first } -> std::convertible_to<Family>;
    { RawValues<Family>::table[0].second } -> std::convertible_to<std::string_view>;
};

// The family ids of `cases` in declaration order, each once, whatever the order and repeats of the
// list: an option's family lists then read the same however an entry happens to name them.
template <ZandrelFamilyID Family>
std::vector<std::string> familyIDsInDeclarationOrder(const std::vector<Family>& cases) {
    std::vector<std::string> ids;
    for (const Family family : allCases<Family>()) {
        if (std::ranges::find(cases, family) != cases.end()) {
            ids.emplace_back(toString(family));
        }
    }
    return ids;
}

}  // namespace zandrel
