#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepGuidanceMode { apg, adg, cfg };

template <>
struct RawValues<ACEStepGuidanceMode> {
    static constexpr std::array table{
        std::pair{ACEStepGuidanceMode::apg, std::string_view("apg")},
        std::pair{ACEStepGuidanceMode::adg, std::string_view("adg")},
        std::pair{ACEStepGuidanceMode::cfg, std::string_view("cfg")},
    };
};

}  // namespace zandrel
