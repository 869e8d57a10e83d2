#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXGuidanceProjectionCacheMode { automatic, disabled, enabled };

template <>
struct RawValues<LTXGuidanceProjectionCacheMode> {
    static constexpr std::array table{
        std::pair{LTXGuidanceProjectionCacheMode::automatic, std::string_view("automatic")},
        std::pair{LTXGuidanceProjectionCacheMode::disabled, std::string_view("disabled")},
        std::pair{LTXGuidanceProjectionCacheMode::enabled, std::string_view("enabled")},
    };
};

}  // namespace zandrel
