#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// What kind of outcome a structured run envelope reports.
enum class StructuredRunMode { preflight, run, dryRun, status, inspection, materialize };

template <>
struct RawValues<StructuredRunMode> {
    using Mode = StructuredRunMode;
    static constexpr std::array table{
        std::pair{Mode::preflight, std::string_view("preflight")},
        std::pair{Mode::run, std::string_view("run")},
        std::pair{Mode::dryRun, std::string_view("dry_run")},
        std::pair{Mode::status, std::string_view("status")},
        std::pair{Mode::inspection, std::string_view("inspection")},
        std::pair{Mode::materialize, std::string_view("materialize")},
    };
};

}  // namespace zandrel
