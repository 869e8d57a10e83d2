#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// One turn of a spoken conversation's transcript, by the user or by the model.
struct ZaviTranscriptSegment {
    enum class Speaker { user, zavi };

    Speaker speaker = Speaker::zavi;
    std::int64_t startMs = 0;
    // The only field that grows after creation, while the turn goes on.
    std::string text;

    bool operator==(const ZaviTranscriptSegment&) const = default;

    static std::string_view rawValue(Speaker speaker);
    static std::optional<Speaker> speakerFromRawValue(std::string_view text);
    // "You" or "Zavi".
    static std::string_view title(Speaker speaker);

    // By start time; turns that start together keep their given order, so a caller that lists the
    // user's turns first shows them first.
    static std::vector<ZaviTranscriptSegment> chronological(std::vector<ZaviTranscriptSegment> segments);

    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError for a missing field, a value of the wrong kind or an unknown speaker.
    static ZaviTranscriptSegment fromJson(const nlohmann::json& value, std::string_view path = {});
};

}  // namespace zandrel
