#include "contract/ZandrelFamilyResolutionReport.hpp"

#include "contract/ContractJson.hpp"
#include "contract/ZandrelCommandCapability.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

using Resolution = ZandrelFamilyResolution;
using Source = ZandrelFamilyResolutionReport::Source;

std::optional<Resolution::Source> familySource(Source source) {
    switch (source) {
        case Source::model:
            return Resolution::Source::model;
        case Source::defaultModel:
            return Resolution::Source::defaultModel;
        case Source::selector:
            return Resolution::Source::selector;
        case Source::identified:
            return Resolution::Source::identified;
        case Source::unidentified:
        case Source::excluded:
        case Source::unmatched:
        case Source::unrouted:
            break;
    }
    return std::nullopt;
}

}  // namespace

ZandrelFamilyResolutionReport::Source ZandrelFamilyResolutionReport::sourceOf(
    ZandrelFamilyResolution::Source familySource) {
    switch (familySource) {
        case Resolution::Source::model:
            return Source::model;
        case Resolution::Source::defaultModel:
            return Source::defaultModel;
        case Resolution::Source::selector:
            return Source::selector;
        case Resolution::Source::identified:
            return Source::identified;
    }
    return Source::identified;
}

ZandrelFamilyResolution ZandrelFamilyResolutionReport::resolution(const ZandrelCommandCapability& in) const {
    const std::string modelOrEmpty = model.value_or("");
    if (const auto resolved = familySource(source)) {
        if (family) {
            return Resolution::family(*family, model, *resolved);
        }
        return Resolution::unidentified(modelOrEmpty);
    }
    switch (source) {
        case Source::excluded:
            if (model && in.routing) {
                if (auto record = in.routing->excludedModel(*model)) {
                    return Resolution::excluded(std::move(*record));
                }
            }
            return Resolution::unidentified(modelOrEmpty);
        case Source::unmatched:
            return Resolution::unmatched(model, violations.empty() ? std::string() : violations.front());
        case Source::unrouted:
            return Resolution::unrouted();
        default:
            return Resolution::unidentified(modelOrEmpty);
    }
}

nlohmann::ordered_json ZandrelFamilyResolutionReport::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["capability"] = capability;
    if (family) {
        object["family"] = *family;
    }
    if (model) {
        object["model"] = *model;
    }
    object["source"] = toString(source);
    object["violations"] = contract_json::stringsJson(violations);
    object["warnings"] = contract_json::stringsJson(warnings);
    if (familyTitle) {
        object["family_title"] = *familyTitle;
    }
    return object;
}

ZandrelFamilyResolutionReport ZandrelFamilyResolutionReport::fromJson(const nlohmann::json& object,
                                                                      std::string_view path) {
    return {
        .capability = json::requireString(object, "capability", path),
        .family = json::optionalString(object, "family", path),
        .familyTitle = json::optionalString(object, "family_title", path),
        .model = json::optionalString(object, "model", path),
        .source = contract_json::requireRawValue<Source>(object, "source", path),
        .violations = contract_json::requireStrings(object, "violations", path),
        .warnings = contract_json::requireStrings(object, "warnings", path),
    };
}

}  // namespace zandrel
