#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepRepaintMode { conservative, balanced, aggressive };

template <>
struct RawValues<ACEStepRepaintMode> {
    static constexpr std::array table{
        std::pair{ACEStepRepaintMode::conservative, std::string_view("conservative")},
        std::pair{ACEStepRepaintMode::balanced, std::string_view("balanced")},
        std::pair{ACEStepRepaintMode::aggressive, std::string_view("aggressive")},
    };
};

}  // namespace zandrel
