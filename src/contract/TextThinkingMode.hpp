#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class TextThinkingMode { automatic, show, hide };

template <>
struct RawValues<TextThinkingMode> {
    static constexpr std::array table{
        std::pair{TextThinkingMode::automatic, std::string_view("automatic")},
        std::pair{TextThinkingMode::show, std::string_view("show")},
        std::pair{TextThinkingMode::hide, std::string_view("hide")},
    };
};

}  // namespace zandrel
