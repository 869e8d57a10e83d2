#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Levels have no order: callers test for the cases by name.
enum class RuntimeMemoryPressureLevel { disabled, unknown, nominal, elevated, critical };

template <>
struct RawValues<RuntimeMemoryPressureLevel> {
    using Level = RuntimeMemoryPressureLevel;
    static constexpr std::array table{
        std::pair{Level::disabled, std::string_view("disabled")},
        std::pair{Level::unknown, std::string_view("unknown")},
        std::pair{Level::nominal, std::string_view("nominal")},
        std::pair{Level::elevated, std::string_view("elevated")},
        std::pair{Level::critical, std::string_view("critical")},
    };
};

// Elevated and critical pressure hold further work back while something runs.
constexpr bool holdsBackWork(RuntimeMemoryPressureLevel level) {
    return level == RuntimeMemoryPressureLevel::elevated || level == RuntimeMemoryPressureLevel::critical;
}

}  // namespace zandrel
