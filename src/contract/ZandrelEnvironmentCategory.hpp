#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// The kind of concern a registered environment variable serves.
enum class ZandrelEnvironmentCategory {
    configuration,
    security,
    runtimeTuning,
    experimental,
    diagnostics,
    testing,
    studio,
};

template <>
struct RawValues<ZandrelEnvironmentCategory> {
    static constexpr std::array table{
        std::pair{ZandrelEnvironmentCategory::configuration, std::string_view("configuration")},
        std::pair{ZandrelEnvironmentCategory::security, std::string_view("security")},
        std::pair{ZandrelEnvironmentCategory::runtimeTuning, std::string_view("runtime_tuning")},
        std::pair{ZandrelEnvironmentCategory::experimental, std::string_view("experimental")},
        std::pair{ZandrelEnvironmentCategory::diagnostics, std::string_view("diagnostics")},
        std::pair{ZandrelEnvironmentCategory::testing, std::string_view("testing")},
        std::pair{ZandrelEnvironmentCategory::studio, std::string_view("studio")},
    };
};

}  // namespace zandrel
