// Last resorts when no answer reads as caption JSON: values picked out of broken caption text, and
// a caption built from the prompt alone.
#include <nlohmann/json.hpp>
#include <set>

#include "cli/imageprompt/StructuredImagePromptAdapter.hpp"
#include "platform/Regex.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

constexpr std::size_t kMaximumEntries = 5;
constexpr std::size_t kMaximumSalvagedCharacters = 200;
constexpr const char* kStringValueSuffix = R"re("\s*:\s*"((?:\\.|[^"\\])*)")re";
constexpr const char* kFirstArrayStringSuffix = R"re("\s*:\s*\[\s*"((?:\\.|[^"\\])*)")re";

std::string escapedForRegex(const std::string& text) {
    std::string escaped;
    for (const char character : text) {
        if (std::string_view(R"(\^$.|?*+()[]{}/-)").find(character) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

std::string decodedJSONStringContent(const std::string& content) {
    try {
        const auto value = nlohmann::json::parse("\"" + content + "\"");
        if (value.is_string()) {
            return value.get<std::string>();
        }
    } catch (const nlohmann::json::exception&) {
        // Not valid JSON string content: the escapes are undone one character at a time below.
    }
    static const Regex escapedCharacter(R"(\\(.))");
    return escapedCharacter.replaceAll(content, "$1");
}

std::string fieldOr(const std::string& text, const std::vector<std::string>& keys, std::string fallback) {
    auto value = StructuredImagePromptAdapter::firstJSONStringField(text, keys);
    return value ? std::move(*value) : std::move(fallback);
}

}  // namespace

bool StructuredImagePromptAdapter::hasStructuredCaptionSignal(const std::string& text) {
    static const Regex signals[] = {Regex(R"re("objects"\s*:)re"), Regex(R"re("text[_ ]render"\s*:)re"),
                                    Regex(R"re("short[_ ]description"\s*:)re"),
                                    Regex(R"re("background[_ ]setting"\s*:)re")};
    for (const auto& signal : signals) {
        if (signal.search(text)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> StructuredImagePromptAdapter::regexCaptures(const std::string& text,
                                                                     const std::string& pattern) {
    std::vector<std::string> captures;
    for (const auto& capture : firstCaptureGroups(text, pattern)) {
        if (auto value = nonEmpty(decodedJSONStringContent(capture))) {
            captures.push_back(std::move(*value));
        }
    }
    return captures;
}

std::vector<std::string> StructuredImagePromptAdapter::allJSONStringFields(const std::string& text,
                                                                           const std::string& key) {
    return regexCaptures(text, "\"" + escapedForRegex(key) + kStringValueSuffix);
}

std::optional<std::string> StructuredImagePromptAdapter::firstJSONStringArrayElement(const std::string& text,
                                                                                     const std::string& key) {
    auto captures = regexCaptures(text, "\"" + escapedForRegex(key) + kFirstArrayStringSuffix);
    if (captures.empty()) {
        return std::nullopt;
    }
    return std::move(captures.front());
}

std::optional<std::string> StructuredImagePromptAdapter::firstJSONStringField(
    const std::string& text, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        auto values = allJSONStringFields(text, key);
        if (!values.empty()) {
            return std::move(values.front());
        }
    }
    return std::nullopt;
}

std::vector<std::string> StructuredImagePromptAdapter::uniqueNonEmptyStrings(
    const std::vector<std::string>& texts) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& text : texts) {
        const auto value = nonEmpty(text);
        if (value && graphemeCount(*value) <= kMaximumSalvagedCharacters &&
            seen.insert(lowercased(*value)).second) {
            kept.push_back(*value);
        }
    }
    return kept;
}

std::vector<std::string> StructuredImagePromptAdapter::salvagedObjectDescriptions(
    const std::string& text, const std::string& fallbackPrompt) {
    auto values = allJSONStringFields(text, "description");
    if (values.empty()) {
        const auto first = firstJSONStringArrayElement(text, "objects");
        values.push_back(first ? *first : fallbackPrompt);
    }
    return uniqueNonEmptyStrings(values);
}

std::vector<StructuredImageTextRender> StructuredImagePromptAdapter::salvagedTextRender(
    const std::string& text, const std::string& fallbackPrompt) {
    auto values = allJSONStringFields(text, "text");
    for (auto& phrase : quotedStrings(fallbackPrompt)) {
        values.push_back(std::move(phrase));
    }
    std::vector<StructuredImageTextRender> entries;
    for (auto& value : uniqueNonEmptyStrings(values)) {
        if (entries.size() == kMaximumEntries) {
            break;
        }
        entries.push_back(StructuredImageTextRender::quotedInPrompt(std::move(value)));
    }
    return entries;
}

std::optional<std::string> StructuredImagePromptAdapter::salvagedCaptionJSON(
    const std::string& candidate, const std::string& fallbackPrompt) {
    const std::string t = trimmed(candidate);
    if (!t.starts_with("{") || isParseableJSON(t) || !hasStructuredCaptionSignal(t)) {
        return std::nullopt;
    }
    StructuredImageCaption caption;
    caption.shortDescription = fieldOr(t, {"short description", "short_description"}, fallbackPrompt);
    for (auto& description : salvagedObjectDescriptions(t, fallbackPrompt)) {
        if (caption.objects.size() == kMaximumEntries) {
            break;
        }
        caption.objects.push_back(StructuredImageObject::primarySubject(std::move(description)));
    }
    caption.backgroundSetting = fieldOr(t, {"background setting", "background_setting"},
                                        "Minimal background consistent with the requested image.");
    caption.lighting = {
        fieldOr(t, {"conditions", "lighting"}, "natural lighting consistent with the requested image"),
        fieldOr(t, {"direction"}, "unspecified direction"), firstJSONStringField(t, {"shadows"})};
    caption.aesthetics = {
        fieldOr(t, {"composition"}, "clear composition centered on the main subject"),
        fieldOr(t, {"color scheme", "color_scheme"}, "colors consistent with the requested image"),
        fieldOr(t, {"mood atmosphere", "mood_atmosphere"}, "natural atmosphere")};
    caption.photographicCharacteristics = {
        fieldOr(t, {"depth of field", "depth_of_field"}, "moderate depth of field"),
        fieldOr(t, {"focus"}, "sharp focus on the primary subject"),
        fieldOr(t, {"camera angle", "camera_angle"}, "eye-level"),
        fieldOr(t, {"lens focal length", "lens_focal_length"}, "normal lens")};
    caption.styleMedium = fieldOr(t, {"style medium", "style_medium"}, "photograph");
    caption.textRender = salvagedTextRender(t, fallbackPrompt);
    caption.context = fieldOr(t, {"context"}, "Text-to-image generation prompt.");
    caption.artisticStyle = fieldOr(t, {"artistic style", "artistic_style"}, "natural realism");
    try {
        std::string text = encodeCaptionJSON(caption);
        validateCaptionJSON(text);
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string StructuredImagePromptAdapter::deterministicCaptionJSON(const std::string& prompt) {
    const std::string subject = nonEmpty(prompt).value_or("Requested image");
    StructuredImageCaption caption;
    caption.shortDescription = subject;
    caption.objects = {StructuredImageObject::primarySubject(subject)};
    caption.backgroundSetting = "Background consistent with the requested image.";
    caption.lighting = {"natural lighting consistent with the requested image", "unspecified direction",
                        std::nullopt};
    caption.aesthetics = {"clear composition centered on the main subject",
                          "colors consistent with the requested image", "natural atmosphere"};
    caption.photographicCharacteristics = {"moderate depth of field", "sharp focus on the primary subject",
                                           "eye-level", "normal lens"};
    caption.styleMedium = "photograph";
    caption.context = "Text-to-image generation prompt.";
    caption.artisticStyle = "natural realism";
    return encodeCaptionJSON(ensuringTextRender(std::move(caption), prompt));
}

}  // namespace zandrel
