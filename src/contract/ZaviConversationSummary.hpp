#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZaviTranscriptSegment.hpp"

namespace zandrel {

// The one line a spoken conversation prints when it ends.
struct ZaviConversationSummary {
    // The written audio file; absent when none was written.
    std::optional<std::string> output;
    std::int64_t frames = 0;
    std::int64_t sampleRate = 0;
    // The model's whole reply text.
    std::string transcript;
    // Only a live conversation has segments; a replayed audio file has none.
    std::optional<std::vector<ZaviTranscriptSegment>> segments;
    // Why microphone transcription stopped.
    std::optional<std::string> inputTranscriptionError;

    bool operator==(const ZaviConversationSummary&) const = default;

    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError for a missing field, a value of the wrong kind or an unknown speaker.
    static ZaviConversationSummary fromJson(const nlohmann::json& value);

    // The summary line: compact, sorted keys, plain slashes so the output path reads as written,
    // closed by a line feed.
    std::string encodedLine() const;
};

}  // namespace zandrel
