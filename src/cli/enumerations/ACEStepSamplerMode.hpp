#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepSamplerMode { euler, heun };

template <>
struct RawValues<ACEStepSamplerMode> {
    static constexpr std::array table{
        std::pair{ACEStepSamplerMode::euler, std::string_view("euler")},
        std::pair{ACEStepSamplerMode::heun, std::string_view("heun")},
    };
};

}  // namespace zandrel
