#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Whether streamed answers are rendered as terminal text. `automatic` is spelled "auto" on the
// command line; the keyword cannot be a C++ name.
enum class TerminalMarkdownMode { automatic, always, never };

template <>
struct RawValues<TerminalMarkdownMode> {
    static constexpr std::array table{
        std::pair{TerminalMarkdownMode::automatic, std::string_view("auto")},
        std::pair{TerminalMarkdownMode::always, std::string_view("always")},
        std::pair{TerminalMarkdownMode::never, std::string_view("never")},
    };
};

}  // namespace zandrel
