#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/RawValueEnumeration.hpp"
#include "contract/ZandrelCapabilityRange.hpp"

namespace zandrel {

// One breach of a command's option rules found by option checking.
struct ZandrelOptionViolation {
    // The family titles that do take the option; empty when none does or when another option
    // cancels this one.
    struct Unsupported {
        std::vector<std::string> supportedBy;
        bool operator==(const Unsupported&) const = default;
    };
    struct ValueNotAllowed {
        std::vector<std::string> allowed;
        bool operator==(const ValueNotAllowed&) const = default;
    };
    struct OutOfRange {
        ZandrelCapabilityRange range;
        bool operator==(const OutOfRange&) const = default;
    };
    struct TooMany {
        std::int64_t max = 0;
        bool operator==(const TooMany&) const = default;
    };
    struct MissingRequired {
        bool operator==(const MissingRequired&) const = default;
    };
    using Kind = std::variant<Unsupported, ValueNotAllowed, OutOfRange, TooMany, MissingRequired>;

    // An error rejects the command line; a warning lets it run without the option's effect.
    enum class Severity { error, warning };

    std::string flag;
    Kind kind = Unsupported{};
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
