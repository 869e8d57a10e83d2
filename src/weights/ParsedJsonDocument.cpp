#include "weights/ParsedJsonDocument.hpp"

#include <unordered_set>

#include "platform/JsonRead.hpp"

namespace zandrel {

ParsedJsonDocument ParsedJsonDocument::parse(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    ParsedJsonDocument document;
    // One frame per open object: its keys so far, and the key being read in it.
    struct ObjectFrame {
        std::unordered_set<std::string> keys;
        std::string currentKey;
    };
    std::vector<ObjectFrame> objects;
    const auto noteKeys = [&](int, Event event, nlohmann::json& parsed) {
        switch (event) {
            case Event::object_start:
                objects.emplace_back();
                break;
            case Event::object_end:
                objects.pop_back();
                break;
            case Event::key: {
                ObjectFrame& frame = objects.back();
                frame.currentKey = parsed.get<std::string>();
                if (!frame.keys.insert(frame.currentKey).second && document.firstRepeatedKeyPath.empty()) {
                    for (const ObjectFrame& open : objects) {
                        document.firstRepeatedKeyPath.push_back(open.currentKey);
                    }
                }
                break;
            }
            default:
                break;
        }
        return true;
    };
    try {
        document.value = nlohmann::json::parse(text.begin(), text.end(), noteKeys);
    } catch (const nlohmann::json::exception&) {
        // The platform reader words syntax errors for users; it fails on the same text.
        json::parseJson(text);
        throw;
    }
    return document;
}

}  // namespace zandrel
