#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// One breach of a command's option rules found by option checking.
struct ZandrelOptionViolation {
    enum class Kind { unsupported, valueNotAllowed, outOfRange, tooMany, missingRequired };
    // An error rejects the command line; a warning lets it run without the option's effect.
    enum class Severity { error, warning };

    std::string flag;
    Kind kind = Kind::unsupported;
    Severity severity = Severity::error;
    std::string message;

    bool operator==(const ZandrelOptionViolation&) const = default;
};

template <>
struct RawValues<ZandrelOptionViolation::Severity> {
    static constexpr std::array table{
        std::pair{ZandrelOptionViolation::Severity::error, std::string_view("error")},
        std::pair{ZandrelOptionViolation::Severity::warning, std::string_view("warning")},
    };
};

}  // namespace zandrel
