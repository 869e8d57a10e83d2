#include "contract/DiarizationStreamEvent.hpp"

#include <cstddef>
#include <utility>

#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

template <typename Value>
void putIfPresent(nlohmann::ordered_json& object, const char* key, const std::optional<Value>& value) {
    if (value) {
        object[key] = *value;
    }
}

nlohmann::ordered_json segmentJson(const DiarizationStreamEvent::Segment& segment) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["speaker"] = segment.speaker;
    object["speaker_index"] = segment.speakerIndex;
    object["start_seconds"] = segment.startSeconds;
    object["end_seconds"] = segment.endSeconds;
    return object;
}

DiarizationStreamEvent::Segment segmentFromJson(const nlohmann::json& value, const std::string& path) {
    return DiarizationStreamEvent::Segment(
        json::requireString(value, "speaker", path), json::requireInt64(value, "speaker_index", path),
        json::requireDouble(value, "start_seconds", path), json::requireDouble(value, "end_seconds", path));
}

DiarizationStreamEvent::Kind kindFromJson(const nlohmann::json& object) {
    const std::string text = json::requireString(object, "type");
    if (const auto kind = DiarizationStreamEvent::kindFromRawValue(text)) {
        return *kind;
    }
    throw JsonDecodingError(
        JsonDecodingError::Case::typeMismatch, "type",
        "The value \"" + text +
            "\" of \"type\" is not one of \"ready\", \"activity\", \"final\", \"error\".");
}

}  // namespace

DiarizationStreamEvent::Segment::Segment(std::int64_t speakerIndex, double startSeconds, double endSeconds)
    : Segment("speaker_" + std::to_string(speakerIndex), speakerIndex, startSeconds, endSeconds) {}

DiarizationStreamEvent::Segment::Segment(std::string speaker, std::int64_t speakerIndex, double startSeconds,
                                         double endSeconds)
    : speaker(std::move(speaker)),
      speakerIndex(speakerIndex),
      startSeconds(startSeconds),
      endSeconds(endSeconds) {}

DiarizationStreamEvent DiarizationStreamEvent::readyEvent(std::string model, std::string latency,
                                                          std::string inputFormat) {
    return DiarizationStreamEvent{
        .type = Kind::ready,
        .model = std::move(model),
        .latency = std::move(latency),
        .sampleRate = streamSampleRate,
        .inputFormat = std::move(inputFormat),
    };
}

DiarizationStreamEvent DiarizationStreamEvent::errorEvent(std::string message) {
    return DiarizationStreamEvent{
        .type = Kind::error,
        .code = "live_diarization_error",
        .message = std::move(message),
    };
}

std::string_view DiarizationStreamEvent::rawValue(Kind kind) {
    switch (kind) {
        case Kind::ready:
            return "ready";
        case Kind::activity:
            return "activity";
        case Kind::final:
            return "final";
        case Kind::error:
            return "error";
    }
    return "error";
}

std::optional<DiarizationStreamEvent::Kind> DiarizationStreamEvent::kindFromRawValue(std::string_view text) {
    for (const Kind kind : {Kind::ready, Kind::activity, Kind::final, Kind::error}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json DiarizationStreamEvent::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schema_version"] = schemaVersion;
    object["type"] = std::string(rawValue(type));
    putIfPresent(object, "model", model);
    putIfPresent(object, "latency", latency);
    putIfPresent(object, "sample_rate", sampleRate);
    putIfPresent(object, "input_format", inputFormat);
    putIfPresent(object, "start_seconds", startSeconds);
    putIfPresent(object, "end_seconds", endSeconds);
    putIfPresent(object, "audio_seconds", audioSeconds);
    putIfPresent(object, "speaker_count", speakerCount);
    if (segments) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Segment& segment : *segments) {
            list.push_back(segmentJson(segment));
        }
        object["segments"] = std::move(list);
    }
    putIfPresent(object, "reason", reason);
    putIfPresent(object, "code", code);
    putIfPresent(object, "message", message);
    return object;
}

DiarizationStreamEvent DiarizationStreamEvent::fromJson(const nlohmann::json& value) {
    DiarizationStreamEvent event;
    event.schemaVersion = json::requireInt64(value, "schema_version");
    event.type = kindFromJson(value);
    event.model = json::optionalString(value, "model");
    event.latency = json::optionalString(value, "latency");
    event.sampleRate = json::optionalInt64(value, "sample_rate");
    event.inputFormat = json::optionalString(value, "input_format");
    event.startSeconds = json::optionalDouble(value, "start_seconds");
    event.endSeconds = json::optionalDouble(value, "end_seconds");
    event.audioSeconds = json::optionalDouble(value, "audio_seconds");
    event.speakerCount = json::optionalInt64(value, "speaker_count");
    if (const nlohmann::json* list = json::optionalArray(value, "segments")) {
        event.segments.emplace();
        for (std::size_t index = 0; index < list->size(); ++index) {
            event.segments->push_back(
                segmentFromJson((*list)[index], "segments[" + std::to_string(index) + "]"));
        }
    }
    event.reason = json::optionalString(value, "reason");
    event.code = json::optionalString(value, "code");
    event.message = json::optionalString(value, "message");
    return event;
}

std::string DiarizationStreamEvent::encodedLine() const {
    std::string line = JsonEncoder::encode(toJson(), {.sortedKeys = true, .escapeSlashes = false});
    line += '\n';
    return line;
}

}  // namespace zandrel
