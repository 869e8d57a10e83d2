#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// One line of the live event stream that a graphical client reads while a spoken conversation runs.
struct ZaviConversationEvent {
    enum class Kind { capturing, frame, inputPartial, inputCommit, inputUnavailable };

    // Turns the event lines on.
    static constexpr std::string_view environmentKey = "ZANDREL_STUDIO_ZAVI_EVENTS";
    // Turns on microphone transcription and the transcript segments.
    static constexpr std::string_view inputTranscriptionEnvironmentKey =
        "ZANDREL_STUDIO_ZAVI_INPUT_TRANSCRIPT";
    // The managed speech-recognition model that transcribes the user's microphone.
    static constexpr std::string_view inputTranscriptionModelID = "speech-asr-parakeet";

    Kind zaviEvent = Kind::capturing;
    bool speaking = false;
    std::string text;
    // Milliseconds from the start of the conversation.
    std::optional<std::int64_t> startMs;

    bool operator==(const ZaviConversationEvent&) const = default;

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError for a missing field, a value of the wrong kind or an unknown kind.
    static ZaviConversationEvent fromJson(const nlohmann::json& value);

    // The event line: compact, fields in declaration order, "/" escaped, closed by a line feed.
    std::string encodedLine() const;
};

}  // namespace zandrel
