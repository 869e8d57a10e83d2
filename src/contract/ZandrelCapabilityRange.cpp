#include "contract/ZandrelCapabilityRange.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelCapabilityRange::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (min) {
        object["min"] = *min;
    }
    if (max) {
        object["max"] = *max;
    }
    if (step) {
        object["step"] = *step;
    }
    return object;
}

ZandrelCapabilityRange ZandrelCapabilityRange::fromJson(const nlohmann::json& object, std::string_view path) {
    return {
        .min = json::optionalDouble(object, "min", path),
        .max = json::optionalDouble(object, "max", path),
        .step = json::optionalDouble(object, "step", path),
    };
}

}  // namespace zandrel
