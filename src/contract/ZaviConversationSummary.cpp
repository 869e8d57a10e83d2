#include "contract/ZaviConversationSummary.hpp"

#include <cstddef>
#include <utility>

#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZaviConversationSummary::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (output) {
        object["output"] = *output;
    }
    object["frames"] = frames;
    object["sampleRate"] = sampleRate;
    object["transcript"] = transcript;
    if (segments) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ZaviTranscriptSegment& segment : *segments) {
            list.push_back(segment.toJson());
        }
        object["segments"] = std::move(list);
    }
    if (inputTranscriptionError) {
        object["inputTranscriptionError"] = *inputTranscriptionError;
    }
    return object;
}

ZaviConversationSummary ZaviConversationSummary::fromJson(const nlohmann::json& value) {
    ZaviConversationSummary summary{
        .output = json::optionalString(value, "output"),
        .frames = json::requireInt64(value, "frames"),
        .sampleRate = json::requireInt64(value, "sampleRate"),
        .transcript = json::requireString(value, "transcript"),
    };
    if (const nlohmann::json* list = json::optionalArray(value, "segments")) {
        summary.segments.emplace();
        for (std::size_t index = 0; index < list->size(); ++index) {
            summary.segments->push_back(
                ZaviTranscriptSegment::fromJson((*list)[index], "segments[" + std::to_string(index) + "]"));
        }
    }
    summary.inputTranscriptionError = json::optionalString(value, "inputTranscriptionError");
    return summary;
}

std::string ZaviConversationSummary::encodedLine() const {
    std::string line = JsonEncoder::encode(toJson(), {.sortedKeys = true, .escapeSlashes = false});
    line += '\n';
    return line;
}

}  // namespace zandrel
