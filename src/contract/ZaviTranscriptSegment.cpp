#include "contract/ZaviTranscriptSegment.hpp"

#include <algorithm>

#include "platform/JsonRead.hpp"

namespace zandrel {

std::string_view ZaviTranscriptSegment::rawValue(Speaker speaker) {
    return speaker == Speaker::user ? "user" : "zavi";
}

std::optional<ZaviTranscriptSegment::Speaker> ZaviTranscriptSegment::speakerFromRawValue(
    std::string_view text) {
    for (const Speaker speaker : {Speaker::user, Speaker::zavi}) {
        if (rawValue(speaker) == text) {
            return speaker;
        }
    }
    return std::nullopt;
}

std::string_view ZaviTranscriptSegment::title(Speaker speaker) {
    return speaker == Speaker::user ? "You" : "Zavi";
}

std::vector<ZaviTranscriptSegment> ZaviTranscriptSegment::chronological(
    std::vector<ZaviTranscriptSegment> segments) {
    std::stable_sort(
        segments.begin(), segments.end(),
        [](const ZaviTranscriptSegment& a, const ZaviTranscriptSegment& b) { return a.startMs < b.startMs; });
    return segments;
}

nlohmann::ordered_json ZaviTranscriptSegment::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["speaker"] = std::string(rawValue(speaker));
    object["startMs"] = startMs;
    object["text"] = text;
    return object;
}

ZaviTranscriptSegment ZaviTranscriptSegment::fromJson(const nlohmann::json& value, std::string_view path) {
    const std::string speakerText = json::requireString(value, "speaker", path);
    const std::optional<Speaker> speaker = speakerFromRawValue(speakerText);
    if (!speaker) {
        std::string speakerPath(path);
        speakerPath += speakerPath.empty() ? "speaker" : ".speaker";
        throw JsonDecodingError(
            JsonDecodingError::Case::typeMismatch, speakerPath,
            "The value \"" + speakerText + "\" of \"" + speakerPath + "\" is not one of \"user\", \"zavi\".");
    }
    return ZaviTranscriptSegment{
        .speaker = *speaker,
        .startMs = json::requireInt64(value, "startMs", path),
        .text = json::requireString(value, "text", path),
    };
}

}  // namespace zandrel
