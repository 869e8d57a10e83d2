#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepInferenceMethod { ode, sde };

template <>
struct RawValues<ACEStepInferenceMethod> {
    static constexpr std::array table{
        std::pair{ACEStepInferenceMethod::ode, std::string_view("ode")},
        std::pair{ACEStepInferenceMethod::sde, std::string_view("sde")},
    };
};

}  // namespace zandrel
