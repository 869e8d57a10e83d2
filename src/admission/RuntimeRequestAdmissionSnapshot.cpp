#include "admission/RuntimeRequestAdmissionSnapshot.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

template <typename Value>
void putIfPresent(nlohmann::json& object, const char* key, const std::optional<Value>& value) {
    if (value) {
        object[key] = *value;
    }
}

nlohmann::json detailJson(const RuntimeActiveRequestSnapshot& detail) {
    nlohmann::json object = {{"id", detail.id},
                             {"admittedAt", detail.admittedAt},
                             {"phase", detail.phase},
                             {"generatedTokenUpdates", detail.generatedTokenUpdates}};
    putIfPresent(object, "modelID", detail.modelID);
    putIfPresent(object, "streaming", detail.streaming);
    putIfPresent(object, "requestedMaxTokens", detail.requestedMaxTokens);
    putIfPresent(object, "toolCount", detail.toolCount);
    putIfPresent(object, "phaseDetail", detail.phaseDetail);
    putIfPresent(object, "firstTokenAt", detail.firstTokenAt);
    return object;
}

RuntimeActiveRequestSnapshot detailFromJson(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    return {json::requireString(object, "id", path),
            json::requireDouble(object, "admittedAt", path),
            json::optionalString(object, "modelID", path),
            json::optionalBool(object, "streaming", path),
            json::optionalInt64(object, "requestedMaxTokens", path),
            json::optionalInt64(object, "toolCount", path),
            json::requireString(object, "phase", path),
            json::optionalString(object, "phaseDetail", path),
            json::optionalDouble(object, "firstTokenAt", path),
            json::requireInt64(object, "generatedTokenUpdates", path)};
}

}  // namespace

nlohmann::json RuntimeRequestAdmissionSnapshot::toJson() const {
    nlohmann::json object = {{"maxActiveRequests", maxActiveRequests},
                             {"activeRequests", activeRequests},
                             {"queuedRequests", queuedRequests},
                             {"totalAdmittedRequests", totalAdmittedRequests},
                             {"totalCompletedRequests", totalCompletedRequests},
                             {"totalCancelledRequests", totalCancelledRequests}};
    putIfPresent(object, "admissionPaused", admissionPaused);
    putIfPresent(object, "pressure", pressure);
    if (activeRequestDetails) {
        object["activeRequestDetails"] = nlohmann::json::array();
        for (const auto& detail : *activeRequestDetails) {
            object["activeRequestDetails"].push_back(detailJson(detail));
        }
    }
    putIfPresent(object, "lastClientDisconnectAt", lastClientDisconnectAt);
    putIfPresent(object, "lastCancellationAt", lastCancellationAt);
    putIfPresent(object, "lastSlotReleaseAt", lastSlotReleaseAt);
    return object;
}

RuntimeRequestAdmissionSnapshot RuntimeRequestAdmissionSnapshot::fromJson(const nlohmann::json& object) {
    json::asObject(object);
    RuntimeRequestAdmissionSnapshot snapshot{json::requireInt64(object, "maxActiveRequests"),
                                             json::requireInt64(object, "activeRequests"),
                                             json::requireInt64(object, "queuedRequests"),
                                             json::requireInt64(object, "totalAdmittedRequests"),
                                             json::requireInt64(object, "totalCompletedRequests"),
                                             json::requireInt64(object, "totalCancelledRequests"),
                                             json::optionalBool(object, "admissionPaused"),
                                             json::optionalString(object, "pressure"),
                                             std::nullopt,
                                             json::optionalDouble(object, "lastClientDisconnectAt"),
                                             json::optionalDouble(object, "lastCancellationAt"),
                                             json::optionalDouble(object, "lastSlotReleaseAt")};
    if (const nlohmann::json* details = json::optionalArray(object, "activeRequestDetails")) {
        snapshot.activeRequestDetails.emplace();
        for (std::size_t index = 0; index < details->size(); ++index) {
            snapshot.activeRequestDetails->push_back(
                detailFromJson((*details)[index], "activeRequestDetails[" + std::to_string(index) + "]"));
        }
    }
    return snapshot;
}

}  // namespace zandrel
