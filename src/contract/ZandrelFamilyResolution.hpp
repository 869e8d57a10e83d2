#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "contract/RawValueEnumeration.hpp"
#include "contract/ZandrelExcludedModel.hpp"

namespace zandrel {

// Which runtime family runs one command line, and with which model, or why none can.
struct ZandrelFamilyResolution {
    // How the family was found.
    enum class Source { model, defaultModel, selector, identified };

    struct Family {
        std::string id;
        // Absent: the family runs its own default.
        std::optional<std::string> model;
        Source source = Source::model;
        bool operator==(const Family&) const = default;
    };
    // A model value, or a list of candidate models, that no family can take.
    struct Unidentified {
        std::string model;
        bool operator==(const Unidentified&) const = default;
    };
    // The model is excluded from the command with severity error.
    struct Excluded {
        ZandrelExcludedModel record;
        bool operator==(const Excluded&) const = default;
    };
    // The command line contradicts every family; `detail` is shown to the user.
    struct Unmatched {
        std::optional<std::string> model;
        std::string detail;
        bool operator==(const Unmatched&) const = default;
    };
    // The command has no routing, or the command line only lists.
    struct Unrouted {
        bool operator==(const Unrouted&) const = default;
    };
    using Case = std::variant<Family, Unidentified, Excluded, Unmatched, Unrouted>;

    Case value = Unrouted{};

    static ZandrelFamilyResolution family(std::string id, std::optional<std::string> model, Source source);
    static ZandrelFamilyResolution unidentified(std::string model);
    static ZandrelFamilyResolution excluded(ZandrelExcludedModel record);
    static ZandrelFamilyResolution unmatched(std::optional<std::string> model, std::string detail);
    static ZandrelFamilyResolution unrouted();

    // The case's payload, or null when the resolution is another case.
    template <typename Payload>
    const Payload* as() const {
        return std::get_if<Payload>(&value);
    }
    template <typename Payload>
    bool is() const {
        return std::holds_alternative<Payload>(value);
    }

    bool operator==(const ZandrelFamilyResolution&) const = default;
};

template <>
struct RawValues<ZandrelFamilyResolution::Source> {
    static constexpr std::array table{
        std::pair{ZandrelFamilyResolution::Source::model, std::string_view("model")},
        std::pair{ZandrelFamilyResolution::Source::defaultModel, std::string_view("default")},
        std::pair{ZandrelFamilyResolution::Source::selector, std::string_view("selector")},
        std::pair{ZandrelFamilyResolution::Source::identified, std::string_view("identified")},
    };
};

}  // namespace zandrel
