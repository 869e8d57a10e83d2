#include "cli/imageprompt/FlexibleStructuredImageCaption.hpp"

#include <charconv>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "contract/ContractText.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaximumEntries = 5;

const Json& valueFor(const Json& object, std::string_view key) {
    static const Json null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

// What the JSON reader itself accepts as a 64-bit integer, integral doubles included.
std::optional<std::int64_t> exactInteger(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    try {
        return json::asInt64(value);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> scalarText(const Json& value) {
    if (value.is_string()) {
        return nonEmpty(value.get<std::string>());
    }
    if (const auto integer = exactInteger(value)) {
        return std::to_string(*integer);
    }
    if (value.is_number()) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
        return std::string(buffer, result.ptr);
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    return std::nullopt;
}

std::optional<std::string> flexibleString(const Json& object, std::string_view key) {
    return scalarText(valueFor(object, key));
}

std::optional<std::string> flexibleString(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        const Json& value = valueFor(object, key);
        const bool qualifies = (value.is_string() && nonEmpty(value.get<std::string>())) ||
                               value.is_number() || value.is_boolean();
        if (qualifies) {
            return scalarText(value);
        }
    }
    return std::nullopt;
}

bool allElements(const Json& array, bool (Json::*kind)() const noexcept) {
    for (const auto& element : array) {
        if (!(element.*kind)()) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> flexibleStringArray(const Json& object, std::string_view key) {
    const Json& value = valueFor(object, key);
    if (value.is_array()) {
        std::vector<std::string> texts;
        if (allElements(value, &Json::is_string)) {
            for (const auto& element : value) {
                if (auto text = nonEmpty(element.get<std::string>())) {
                    texts.push_back(std::move(*text));
                }
            }
        }
        return texts;
    }
    if (auto text = scalarText(value)) {
        return {std::move(*text)};
    }
    return {};
}

std::optional<std::int64_t> parsedInteger(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto result =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (result.ec != std::errc() || result.ptr != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> flexibleInt(const Json& object, std::string_view key) {
    const Json& value = valueFor(object, key);
    if (const auto integer = exactInteger(value)) {
        return integer;
    }
    const auto text = scalarText(value);
    return text ? parsedInteger(*text) : std::nullopt;
}

FlexibleStructuredImageObject readObject(const Json& object) {
    return FlexibleStructuredImageObject{
        .description = flexibleString(object, "description"),
        .name = flexibleString(object, "name"),
        .attributes = flexibleStringArray(object, "attributes"),
        .location = flexibleString(object, "location"),
        .relationship = flexibleString(object, "relationship"),
        .relativeSize = flexibleString(object, "relative size"),
        .shapeAndColor = flexibleString(object, "shape and color"),
        .texture = flexibleString(object, "texture"),
        .appearanceDetails = flexibleString(object, "appearance details"),
        .numberOfObjects = flexibleInt(object, "number of objects"),
        .pose = flexibleString(object, "pose"),
        .expression = flexibleString(object, "expression"),
        .clothing = flexibleString(object, "clothing"),
        .action = flexibleString(object, "action"),
        .gender = flexibleString(object, "gender"),
        .skinToneAndTexture = flexibleString(object, "skin tone and texture"),
        .orientation = flexibleString(object, "orientation"),
    };
}

FlexibleStructuredImageObject describedObject(std::string description) {
    FlexibleStructuredImageObject object;
    object.description = std::move(description);
    return object;
}

std::vector<FlexibleStructuredImageObject> flexibleObjects(const Json& object, std::string_view key) {
    const Json& value = valueFor(object, key);
    std::vector<FlexibleStructuredImageObject> objects;
    if (value.is_array() && allElements(value, &Json::is_object)) {
        for (const auto& element : value) {
            objects.push_back(readObject(element));
        }
    } else if (value.is_array() && allElements(value, &Json::is_string)) {
        for (const auto& element : value) {
            if (auto text = nonEmpty(element.get<std::string>())) {
                objects.push_back(describedObject(std::move(*text)));
            }
        }
    } else if (auto text = scalarText(value)) {
        objects.push_back(describedObject(std::move(*text)));
    }
    return objects;
}

FlexibleStructuredImagePhotographicCharacteristics readPhotographic(const Json& object) {
    return {flexibleString(object, {"depth of field", "depth_of_field"}), flexibleString(object, "focus"),
            flexibleString(object, {"camera angle", "camera_angle"}),
            flexibleString(object, {"lens focal length", "lens_focal_length"})};
}

FlexibleStructuredImageTextRender readTextRender(const Json& object) {
    return {flexibleString(object, "text"), flexibleString(object, "location"),
            flexibleString(object, "size"), flexibleString(object, "color"),
            flexibleString(object, "font"), flexibleString(object, "appearance details")};
}

std::optional<FlexibleStructuredImagePhotographicCharacteristics> flexiblePhotographic(const Json& object) {
    for (const auto key : {"photographic characteristics", "photographic_characteristics"}) {
        const Json& value = valueFor(object, key);
        if (value.is_object()) {
            return readPhotographic(value);
        }
    }
    return std::nullopt;
}

std::vector<FlexibleStructuredImageTextRender> flexibleTextRender(const Json& object) {
    for (const auto key : {"text render", "text_render"}) {
        const Json& value = valueFor(object, key);
        if (value.is_array() && !value.empty() && allElements(value, &Json::is_object)) {
            std::vector<FlexibleStructuredImageTextRender> entries;
            for (const auto& element : value) {
                entries.push_back(readTextRender(element));
            }
            return entries;
        }
    }
    return {};
}

// Every lenient text passes through the trimming once more before it is used.
std::string orElse(const std::optional<std::string>& value, std::string replacement) {
    if (value) {
        if (auto text = nonEmpty(*value)) {
            return std::move(*text);
        }
    }
    return replacement;
}

std::optional<std::string> trimmedOptional(const std::optional<std::string>& value) {
    return value ? nonEmpty(*value) : std::nullopt;
}

std::optional<std::string> nameAndAttributes(const std::optional<std::string>& name,
                                             const std::optional<std::string>& attributes) {
    std::vector<std::string> parts;
    for (const auto& part : {name, attributes}) {
        if (part) {
            parts.push_back(*part);
        }
    }
    return nonEmptyJoined(parts);
}

}  // namespace

StructuredImageObject FlexibleStructuredImageObject::normalized(std::size_t index) const {
    const auto attributesText = nonEmptyJoined(attributes);
    const auto nameText = trimmedOptional(name);
    const auto joined = nameAndAttributes(nameText, attributesText);
    StructuredImageObject object;
    object.description = orElse(description, orElse(joined, "Prominent image subject"));
    object.location = orElse(location, index == 0 ? "center foreground" : "supporting area");
    object.relationship = orElse(relationship, "part of the requested scene");
    object.relativeSize =
        orElse(relativeSize, FlexibleStructuredImageCaption::inferredRelativeSize(attributes));
    object.shapeAndColor = orElse(shapeAndColor, orElse(joined, "visually prominent subject"));
    object.texture = trimmedOptional(texture);
    if (!object.texture) {
        object.texture = FlexibleStructuredImageCaption::inferredTexture(attributes);
    }
    object.appearanceDetails = trimmedOptional(appearanceDetails);
    if (!object.appearanceDetails) {
        object.appearanceDetails = attributesText;
    }
    object.numberOfObjects = numberOfObjects;
    object.pose = trimmedOptional(pose);
    object.expression = trimmedOptional(expression);
    object.clothing = trimmedOptional(clothing);
    object.action = trimmedOptional(action);
    object.gender = trimmedOptional(gender);
    object.skinToneAndTexture = trimmedOptional(skinToneAndTexture);
    object.orientation = trimmedOptional(orientation);
    return object;
}

StructuredImageLighting FlexibleStructuredImageLighting::normalized() const {
    return {orElse(conditions, "natural lighting consistent with the requested image"),
            orElse(direction, "unspecified direction"), trimmedOptional(shadows)};
}

StructuredImageAesthetics FlexibleStructuredImageAesthetics::normalized() const {
    return {orElse(composition, "clear composition centered on the main subject"),
            orElse(colorScheme, "colors consistent with the requested image"),
            orElse(moodAtmosphere, "natural atmosphere")};
}

StructuredImagePhotographicCharacteristics FlexibleStructuredImagePhotographicCharacteristics::normalized()
    const {
    return {orElse(depthOfField, "moderate depth of field"),
            orElse(focus, "sharp focus on the primary subject"), orElse(cameraAngle, "eye-level"),
            orElse(lensFocalLength, "normal lens")};
}

FlexibleStructuredImageCaption FlexibleStructuredImageCaption::decode(std::string_view text) {
    const Json document = json::parseJson(text);
    json::asObject(document);
    FlexibleStructuredImageCaption caption;
    caption.shortDescription = flexibleString(document, {"short description", "short_description"});
    caption.objects = flexibleObjects(document, "objects");
    caption.backgroundSetting = flexibleString(document, {"background setting", "background_setting"});
    if (const Json& lighting = valueFor(document, "lighting"); lighting.is_object()) {
        caption.lighting = FlexibleStructuredImageLighting{flexibleString(lighting, "conditions"),
                                                           flexibleString(lighting, "direction"),
                                                           flexibleString(lighting, "shadows")};
    }
    caption.lightingText = flexibleString(document, "lighting");
    if (const Json& aesthetics = valueFor(document, "aesthetics"); aesthetics.is_object()) {
        caption.aesthetics = FlexibleStructuredImageAesthetics{
            flexibleString(aesthetics, "composition"),
            flexibleString(aesthetics, {"color scheme", "color_scheme"}),
            flexibleString(aesthetics, {"mood atmosphere", "mood_atmosphere"})};
    }
    caption.aestheticsText = flexibleString(document, "aesthetics");
    caption.photographicCharacteristics = flexiblePhotographic(document);
    caption.photographicCharacteristicsText =
        flexibleString(document, {"photographic characteristics", "photographic_characteristics"});
    caption.styleMedium = flexibleString(document, {"style medium", "style_medium"});
    caption.artisticStyle = flexibleString(document, {"artistic style", "artistic_style"});
    caption.context = flexibleString(document, "context");
    caption.textRender = flexibleTextRender(document);
    return caption;
}

StructuredImageCaption FlexibleStructuredImageCaption::normalized(const std::string& fallbackPrompt) const {
    StructuredImageCaption caption;
    for (std::size_t index = 0; index < objects.size() && index < kMaximumEntries; ++index) {
        caption.objects.push_back(objects[index].normalized(index));
    }
    if (caption.objects.empty()) {
        caption.objects.push_back(StructuredImageObject::primarySubject(fallbackPrompt));
    }
    caption.shortDescription = orElse(shortDescription, fallbackPrompt);
    caption.backgroundSetting =
        orElse(backgroundSetting, "Minimal background consistent with the requested image.");
    caption.lighting =
        lighting ? lighting->normalized()
                 : FlexibleStructuredImageLighting{lightingText, std::nullopt, std::nullopt}.normalized();
    caption.aesthetics =
        aesthetics
            ? aesthetics->normalized()
            : FlexibleStructuredImageAesthetics{aestheticsText, std::nullopt, std::nullopt}.normalized();
    caption.photographicCharacteristics =
        photographicCharacteristics
            ? photographicCharacteristics->normalized()
            : FlexibleStructuredImagePhotographicCharacteristics{photographicCharacteristicsText,
                                                                 std::nullopt, std::nullopt, std::nullopt}
                  .normalized();
    caption.styleMedium = orElse(styleMedium, "photograph");
    for (std::size_t index = 0; index < textRender.size() && index < kMaximumEntries; ++index) {
        const auto& entry = textRender[index];
        caption.textRender.push_back({orElse(entry.text, ""), orElse(entry.location, "unspecified"),
                                      orElse(entry.size, "medium"), orElse(entry.color, "unspecified"),
                                      orElse(entry.font, "unspecified"),
                                      trimmedOptional(entry.appearanceDetails)});
    }
    caption.context = orElse(context, "Text-to-image generation prompt.");
    caption.artisticStyle = orElse(artisticStyle, "natural realism");
    return caption;
}

std::string FlexibleStructuredImageCaption::inferredRelativeSize(const std::vector<std::string>& attributes) {
    const std::string lower = lowercased(contract_text::joined(attributes, " "));
    if (lower.find("small") != std::string::npos) {
        return "small within frame";
    }
    if (lower.find("large") != std::string::npos) {
        return "large within frame";
    }
    return "medium within frame";
}

std::optional<std::string> FlexibleStructuredImageCaption::inferredTexture(
    const std::vector<std::string>& attributes) {
    const std::pair<const char*, const char*> rules[] = {
        {"matte", "matte surface"}, {"gloss", "glossy surface"}, {"metal", "metallic texture"}};
    for (const auto& [word, texture] : rules) {
        for (const auto& attribute : attributes) {
            if (lowercased(attribute).find(word) != std::string::npos) {
                return texture;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zandrel
