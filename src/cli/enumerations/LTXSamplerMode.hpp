#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXSamplerMode { euler, res2s, eulerAncestral, cfgPlusPlus, gradientEstimatingEuler };

template <>
struct RawValues<LTXSamplerMode> {
    static constexpr std::array table{
        std::pair{LTXSamplerMode::euler, std::string_view("euler")},
        std::pair{LTXSamplerMode::res2s, std::string_view("res2s")},
        std::pair{LTXSamplerMode::eulerAncestral, std::string_view("euler-ancestral")},
        std::pair{LTXSamplerMode::cfgPlusPlus, std::string_view("cfg-plus-plus")},
        std::pair{LTXSamplerMode::gradientEstimatingEuler, std::string_view("gradient-estimating-euler")},
    };
};

}  // namespace zandrel
