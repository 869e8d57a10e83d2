#include "tensor/QuantizationConfig.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

QuantizationConfig QuantizationConfig::fromJson(const nlohmann::json& object) {
    json::asObject(object);
    return {json::requireInt64(object, "bits"), json::requireInt64(object, "group_size")};
}

nlohmann::json QuantizationConfig::toJson() const {
    return {{"bits", bits}, {"group_size", groupSize}};
}

}  // namespace zandrel
