#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Whether the HTTP API may serve a model, or only commands use it.
enum class ManagedModelAPIAvailability {
    served,
    cliOnly,
};

template <>
struct RawValues<ManagedModelAPIAvailability> {
    static constexpr std::array table{
        std::pair{ManagedModelAPIAvailability::served, std::string_view("served")},
        std::pair{ManagedModelAPIAvailability::cliOnly, std::string_view("cliOnly")},
    };
};

}  // namespace zandrel
