#include "admission/MachineInferenceAdmissionSnapshot.hpp"

#include "admission/RawValueJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

nlohmann::json entryJson(const MachineInferenceAdmissionEntrySnapshot& entry) {
    nlohmann::json object = {
        {"id", entry.id},           {"processID", entry.processID},
        {"label", entry.label},     {"resourceClass", std::string(toString(entry.resourceClass))},
        {"permits", entry.permits}, {"queuedAt", entry.queuedAt},
    };
    if (entry.admittedAt) {
        object["admittedAt"] = *entry.admittedAt;
    }
    return object;
}

MachineInferenceAdmissionEntrySnapshot entryFromJson(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    const std::int64_t processID = json::requireInt64(object, "processID", path);
    return {json::requireString(object, "id", path),
            static_cast<std::int32_t>(processID),
            json::requireString(object, "label", path),
            json::requireRawValue<MachineInferenceClass>(object, "resourceClass", path),
            json::requireInt64(object, "permits", path),
            json::requireDouble(object, "queuedAt", path),
            json::optionalDouble(object, "admittedAt", path)};
}

std::vector<MachineInferenceAdmissionEntrySnapshot> entriesFromJson(const nlohmann::json& object,
                                                                    std::string_view key) {
    std::vector<MachineInferenceAdmissionEntrySnapshot> entries;
    const nlohmann::json& list = json::requireArray(object, key);
    for (std::size_t index = 0; index < list.size(); ++index) {
        entries.push_back(entryFromJson(list[index], std::string(key) + "[" + std::to_string(index) + "]"));
    }
    return entries;
}

}  // namespace

nlohmann::json MachineInferenceAdmissionSnapshot::toJson() const {
    nlohmann::json object = {
        {"capacityPermits", capacityPermits},
        {"activePermits", activePermits},
        {"active", nlohmann::json::array()},
        {"queued", nlohmann::json::array()},
        {"memoryPressure", std::string(toString(memoryPressure))},
        {"minimumDiskBytes", minimumDiskBytes},
    };
    for (const auto& entry : active) {
        object["active"].push_back(entryJson(entry));
    }
    for (const auto& entry : queued) {
        object["queued"].push_back(entryJson(entry));
    }
    if (availableMemoryBytes) {
        object["availableMemoryBytes"] = *availableMemoryBytes;
    }
    if (availableDiskBytes) {
        object["availableDiskBytes"] = *availableDiskBytes;
    }
    return object;
}

MachineInferenceAdmissionSnapshot MachineInferenceAdmissionSnapshot::fromJson(const nlohmann::json& object) {
    json::asObject(object);
    return {json::requireInt64(object, "capacityPermits"),
            json::requireInt64(object, "activePermits"),
            entriesFromJson(object, "active"),
            entriesFromJson(object, "queued"),
            json::requireRawValue<RuntimeMemoryPressureLevel>(object, "memoryPressure", ""),
            json::optionalUInt64(object, "availableMemoryBytes"),
            json::optionalUInt64(object, "availableDiskBytes"),
            json::requireUInt64(object, "minimumDiskBytes")};
}

}  // namespace zandrel
