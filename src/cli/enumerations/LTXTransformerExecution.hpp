#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXTransformerExecution { eager, compiled };

template <>
struct RawValues<LTXTransformerExecution> {
    static constexpr std::array table{
        std::pair{LTXTransformerExecution::eager, std::string_view("eager")},
        std::pair{LTXTransformerExecution::compiled, std::string_view("compiled")},
    };
};

}  // namespace zandrel
