#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/RawValueEnumeration.hpp"
#include "contract/ZandrelFamilyResolution.hpp"

namespace zandrel {

struct ZandrelCommandCapability;

// The outcome of resolving one command line to a runtime family, in the form the start-up gate
// judges, `catalog resolve` prints and the API server passes back.
struct ZandrelFamilyResolutionReport {
    // The first four mirror the family sources; the others name the resolutions without a family.
    enum class Source {
        model,
        defaultModel,
        selector,
        identified,
        unidentified,
        excluded,
        unmatched,
        unrouted
    };

    std::string capability;
    std::optional<std::string> family;
    std::optional<std::string> familyTitle;
    std::optional<std::string> model;
    Source source = Source::unrouted;
    // Messages that make the command line unusable.
    std::vector<std::string> violations;
    // Messages that only warn.
    std::vector<std::string> warnings;

    static Source sourceOf(ZandrelFamilyResolution::Source familySource);

    // The resolution this report describes. A family the capability's routing lacks comes back as
    // an unidentified model, since the report keeps no family for it.
    ZandrelFamilyResolution resolution(const ZandrelCommandCapability& in) const;

    // Absent optionals are left out; the lists are always written.
    nlohmann::ordered_json toJson() const;
    static ZandrelFamilyResolutionReport fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelFamilyResolutionReport&) const = default;
};

template <>
struct RawValues<ZandrelFamilyResolutionReport::Source> {
    using Source = ZandrelFamilyResolutionReport::Source;
    static constexpr std::array table{
        std::pair{Source::model, std::string_view("model")},
        std::pair{Source::defaultModel, std::string_view("default")},
        std::pair{Source::selector, std::string_view("selector")},
        std::pair{Source::identified, std::string_view("identified")},
        std::pair{Source::unidentified, std::string_view("unidentified")},
        std::pair{Source::excluded, std::string_view("excluded")},
        std::pair{Source::unmatched, std::string_view("unmatched")},
        std::pair{Source::unrouted, std::string_view("unrouted")},
    };
};

}  // namespace zandrel
