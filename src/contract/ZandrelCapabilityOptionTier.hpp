#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ZandrelCapabilityOptionTier { essential, standard, expert };

template <>
struct RawValues<ZandrelCapabilityOptionTier> {
    static constexpr std::array table{
        std::pair{ZandrelCapabilityOptionTier::essential, std::string_view("essential")},
        std::pair{ZandrelCapabilityOptionTier::standard, std::string_view("standard")},
        std::pair{ZandrelCapabilityOptionTier::expert, std::string_view("expert")},
    };
};

}  // namespace zandrel
