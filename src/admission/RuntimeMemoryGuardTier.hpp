#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class RuntimeMemoryGuardTier { off, safe, balanced, aggressive, custom };

template <>
struct RawValues<RuntimeMemoryGuardTier> {
    using Tier = RuntimeMemoryGuardTier;
    static constexpr std::array table{
        std::pair{Tier::off, std::string_view("off")},
        std::pair{Tier::safe, std::string_view("safe")},
        std::pair{Tier::balanced, std::string_view("balanced")},
        std::pair{Tier::aggressive, std::string_view("aggressive")},
        std::pair{Tier::custom, std::string_view("custom")},
    };
};

}  // namespace zandrel
