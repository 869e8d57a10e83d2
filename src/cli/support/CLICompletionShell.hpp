#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class CLICompletionShell { bash, zsh };

template <>
struct RawValues<CLICompletionShell> {
    static constexpr std::array table{
        std::pair{CLICompletionShell::bash, std::string_view("bash")},
        std::pair{CLICompletionShell::zsh, std::string_view("zsh")},
    };
};

}  // namespace zandrel
