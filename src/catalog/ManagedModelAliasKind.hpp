#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Whether a managed install also publishes an alias in the models folder. The GGUF code model
// gets one under a stable name because external engines are pointed at that name.
enum class ManagedModelAliasKind {
    none,
    codegenGGUF,
};

template <>
struct RawValues<ManagedModelAliasKind> {
    static constexpr std::array table{
        std::pair{ManagedModelAliasKind::none, std::string_view("none")},
        std::pair{ManagedModelAliasKind::codegenGGUF, std::string_view("codegenGGUF")},
    };
};

}  // namespace zandrel
