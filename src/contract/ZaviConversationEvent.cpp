#include "contract/ZaviConversationEvent.hpp"

#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

std::string_view ZaviConversationEvent::rawValue(Kind kind) {
    switch (kind) {
        case Kind::capturing:
            return "capturing";
        case Kind::frame:
            return "frame";
        case Kind::inputPartial:
            return "inputPartial";
        case Kind::inputCommit:
            return "inputCommit";
        case Kind::inputUnavailable:
            return "inputUnavailable";
    }
    return "capturing";
}

std::optional<ZaviConversationEvent::Kind> ZaviConversationEvent::kindFromRawValue(std::string_view text) {
    for (const Kind kind :
         {Kind::capturing, Kind::frame, Kind::inputPartial, Kind::inputCommit, Kind::inputUnavailable}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json ZaviConversationEvent::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["zaviEvent"] = std::string(rawValue(zaviEvent));
    object["speaking"] = speaking;
    object["text"] = text;
    if (startMs) {
        object["startMs"] = *startMs;
    }
    return object;
}

ZaviConversationEvent ZaviConversationEvent::fromJson(const nlohmann::json& value) {
    const std::string kindText = json::requireString(value, "zaviEvent");
    const std::optional<Kind> kind = kindFromRawValue(kindText);
    if (!kind) {
        throw JsonDecodingError(JsonDecodingError::Case::typeMismatch, "zaviEvent",
                                "The value \"" + kindText + "\" of \"zaviEvent\" is not a Zavi event kind.");
    }
    return ZaviConversationEvent{
        .zaviEvent = *kind,
        .speaking = json::requireBool(value, "speaking"),
        .text = json::requireString(value, "text"),
        .startMs = json::optionalInt64(value, "startMs"),
    };
}

std::string ZaviConversationEvent::encodedLine() const {
    std::string line = JsonEncoder::encode(toJson());
    line += '\n';
    return line;
}

}  // namespace zandrel
