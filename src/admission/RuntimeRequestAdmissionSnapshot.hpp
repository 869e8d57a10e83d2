#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// One running request. Times are seconds since 2001-01-01T00:00:00Z.
struct RuntimeActiveRequestSnapshot {
    std::string id;
    double admittedAt = 0;
    std::optional<std::string> modelID;
    std::optional<bool> streaming;
    std::optional<std::int64_t> requestedMaxTokens;
    std::optional<std::int64_t> toolCount;
    std::string phase;  // "admitted", "loading_model", "prefill", "decode" or "cancelling"
    std::optional<std::string> phaseDetail;
    std::optional<double> firstTokenAt;
    std::int64_t generatedTokenUpdates = 0;

    bool operator==(const RuntimeActiveRequestSnapshot&) const = default;
};

// The status of one server's request admission. Absent optional fields are left out of the JSON.
struct RuntimeRequestAdmissionSnapshot {
    std::int64_t maxActiveRequests = 0;
    std::int64_t activeRequests = 0;
    std::int64_t queuedRequests = 0;
    std::int64_t totalAdmittedRequests = 0;
    std::int64_t totalCompletedRequests = 0;
    std::int64_t totalCancelledRequests = 0;
    std::optional<bool> admissionPaused;
    std::optional<std::string> pressure;
    std::optional<std::vector<RuntimeActiveRequestSnapshot>> activeRequestDetails;
    std::optional<double> lastClientDisconnectAt;
    std::optional<double> lastCancellationAt;
    std::optional<double> lastSlotReleaseAt;

    nlohmann::json toJson() const;
    static RuntimeRequestAdmissionSnapshot fromJson(const nlohmann::json& object);

    bool operator==(const RuntimeRequestAdmissionSnapshot&) const = default;
};

}  // namespace zandrel
