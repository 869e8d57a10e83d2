#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// One line of the live diarization stream: a `ready` line, an `activity` line per decided stretch of
// audio, then one closing `final` or `error` line. Any optional field may be set for any kind; the
// writers fill only those that belong to it.
struct DiarizationStreamEvent {
    enum class Kind { ready, activity, final, error };

    struct Segment {
        // The speaker's name follows from the index ("speaker_" and the index).
        Segment(std::int64_t speakerIndex, double startSeconds, double endSeconds);
        Segment(std::string speaker, std::int64_t speakerIndex, double startSeconds, double endSeconds);

        std::string speaker;
        std::int64_t speakerIndex = 0;
        double startSeconds = 0;
        double endSeconds = 0;

        bool operator==(const Segment&) const = default;
    };

    // Every stream carries 16 kHz mono audio.
    static constexpr std::int64_t streamSampleRate = 16000;

    // Decoded streams may carry other versions; the writers always produce this one.
    std::int64_t schemaVersion = 1;
    Kind type = Kind::ready;
    std::optional<std::string> model;
    std::optional<std::string> latency;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::string> inputFormat;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    std::optional<double> audioSeconds;
    std::optional<std::int64_t> speakerCount;
    std::optional<std::vector<Segment>> segments;
    std::optional<std::string> reason;
    std::optional<std::string> code;
    std::optional<std::string> message;

    bool operator==(const DiarizationStreamEvent&) const = default;

    // The opening line. `inputFormat` is "coreaudio_16khz_mono" for microphone capture and
    // "pcm_s16le" for raw 16-bit little-endian PCM.
    static DiarizationStreamEvent readyEvent(std::string model, std::string latency, std::string inputFormat);
    // The closing line of a stream that an error ended; `message` is the error's description.
    static DiarizationStreamEvent errorEvent(std::string message);

    static std::string_view rawValue(Kind kind);
    // Nothing for any text other than the four raw values.
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    // Fields in declaration order; absent optionals are left out rather than written as null.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError for a missing "schema_version" or "type", an unknown type, a value of
    // the wrong kind, or a segment without one of its four keys.
    static DiarizationStreamEvent fromJson(const nlohmann::json& value);

    // The complete stream line: compact, sorted keys, plain slashes, closed by a line feed. Throws
    // JsonEncodingError (before anything could be written) for a non-finite number.
    std::string encodedLine() const;
};

}  // namespace zandrel
