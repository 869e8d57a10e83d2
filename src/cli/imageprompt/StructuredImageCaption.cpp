#include "cli/imageprompt/StructuredImageCaption.hpp"

#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

StructuredImageObject decodeObject(const nlohmann::json& value, const std::string& path) {
    json::asObject(value, path);
    return StructuredImageObject{
        .description = json::requireString(value, "description", path),
        .location = json::requireString(value, "location", path),
        .relationship = json::requireString(value, "relationship", path),
        .relativeSize = json::requireString(value, "relative size", path),
        .shapeAndColor = json::requireString(value, "shape and color", path),
        .texture = json::optionalString(value, "texture", path),
        .appearanceDetails = json::optionalString(value, "appearance details", path),
        .numberOfObjects = json::optionalInt64(value, "number of objects", path),
        .pose = json::optionalString(value, "pose", path),
        .expression = json::optionalString(value, "expression", path),
        .clothing = json::optionalString(value, "clothing", path),
        .action = json::optionalString(value, "action", path),
        .gender = json::optionalString(value, "gender", path),
        .skinToneAndTexture = json::optionalString(value, "skin tone and texture", path),
        .orientation = json::optionalString(value, "orientation", path),
    };
}

StructuredImageTextRender decodeTextRender(const nlohmann::json& value, const std::string& path) {
    json::asObject(value, path);
    return StructuredImageTextRender{
        .text = json::requireString(value, "text", path),
        .location = json::requireString(value, "location", path),
        .size = json::requireString(value, "size", path),
        .color = json::requireString(value, "color", path),
        .font = json::requireString(value, "font", path),
        .appearanceDetails = json::optionalString(value, "appearance details", path),
    };
}

template <typename Record, typename Decode>
std::vector<Record> decodeList(const nlohmann::json& object, std::string_view key, Decode decode) {
    const auto& array = json::requireArray(object, key);
    std::vector<Record> records;
    for (std::size_t index = 0; index < array.size(); ++index) {
        records.push_back(decode(array[index], std::string(key) + "[" + std::to_string(index) + "]"));
    }
    return records;
}

void putOptional(nlohmann::ordered_json& object, const char* key, const auto& value) {
    if (value) {
        object[key] = *value;
    }
}

}  // namespace

StructuredImageObject StructuredImageObject::primarySubject(std::string description) {
    StructuredImageObject object;
    object.shapeAndColor = description;
    object.description = std::move(description);
    object.location = "center foreground";
    object.relationship = "primary subject of the requested image";
    object.relativeSize = "medium within frame";
    return object;
}

StructuredImageTextRender StructuredImageTextRender::quotedInPrompt(std::string phrase) {
    StructuredImageTextRender entry;
    entry.text = std::move(phrase);
    entry.location = "as described in the prompt";
    entry.size = "medium";
    entry.color = "unspecified";
    entry.font = "unspecified";
    return entry;
}

StructuredImageCaption StructuredImageCaption::decode(std::string_view text) {
    const auto document = json::parseJson(text);
    json::asObject(document);
    const auto& lighting = json::requireObject(document, "lighting");
    const auto& aesthetics = json::requireObject(document, "aesthetics");
    const auto& photographic = json::requireObject(document, "photographic characteristics");
    return StructuredImageCaption{
        .shortDescription = json::requireString(document, "short description"),
        .objects = decodeList<StructuredImageObject>(document, "objects", decodeObject),
        .backgroundSetting = json::requireString(document, "background setting"),
        .lighting = {json::requireString(lighting, "conditions", "lighting"),
                     json::requireString(lighting, "direction", "lighting"),
                     json::optionalString(lighting, "shadows", "lighting")},
        .aesthetics = {json::requireString(aesthetics, "composition", "aesthetics"),
                       json::requireString(aesthetics, "color scheme", "aesthetics"),
                       json::requireString(aesthetics, "mood atmosphere", "aesthetics")},
        .photographicCharacteristics =
            {json::requireString(photographic, "depth of field", "photographic characteristics"),
             json::requireString(photographic, "focus", "photographic characteristics"),
             json::requireString(photographic, "camera angle", "photographic characteristics"),
             json::requireString(photographic, "lens focal length", "photographic characteristics")},
        .styleMedium = json::requireString(document, "style medium"),
        .textRender = decodeList<StructuredImageTextRender>(document, "text render", decodeTextRender),
        .context = json::requireString(document, "context"),
        .artisticStyle = json::requireString(document, "artistic style"),
    };
}

nlohmann::ordered_json StructuredImageCaption::toJson() const {
    nlohmann::ordered_json objectList = nlohmann::ordered_json::array();
    for (const auto& object : objects) {
        nlohmann::ordered_json entry = {{"description", object.description},
                                        {"location", object.location},
                                        {"relationship", object.relationship},
                                        {"relative size", object.relativeSize},
                                        {"shape and color", object.shapeAndColor}};
        putOptional(entry, "texture", object.texture);
        putOptional(entry, "appearance details", object.appearanceDetails);
        putOptional(entry, "number of objects", object.numberOfObjects);
        putOptional(entry, "pose", object.pose);
        putOptional(entry, "expression", object.expression);
        putOptional(entry, "clothing", object.clothing);
        putOptional(entry, "action", object.action);
        putOptional(entry, "gender", object.gender);
        putOptional(entry, "skin tone and texture", object.skinToneAndTexture);
        putOptional(entry, "orientation", object.orientation);
        objectList.push_back(std::move(entry));
    }
    nlohmann::ordered_json lightingObject = {{"conditions", lighting.conditions},
                                             {"direction", lighting.direction}};
    putOptional(lightingObject, "shadows", lighting.shadows);
    nlohmann::ordered_json renders = nlohmann::ordered_json::array();
    for (const auto& render : textRender) {
        nlohmann::ordered_json entry = {{"text", render.text},
                                        {"location", render.location},
                                        {"size", render.size},
                                        {"color", render.color},
                                        {"font", render.font}};
        putOptional(entry, "appearance details", render.appearanceDetails);
        renders.push_back(std::move(entry));
    }
    return {{"short description", shortDescription},
            {"objects", std::move(objectList)},
            {"background setting", backgroundSetting},
            {"lighting", std::move(lightingObject)},
            {"aesthetics",
             {{"composition", aesthetics.composition},
              {"color scheme", aesthetics.colorScheme},
              {"mood atmosphere", aesthetics.moodAtmosphere}}},
            {"photographic characteristics",
             {{"depth of field", photographicCharacteristics.depthOfField},
              {"focus", photographicCharacteristics.focus},
              {"camera angle", photographicCharacteristics.cameraAngle},
              {"lens focal length", photographicCharacteristics.lensFocalLength}}},
            {"style medium", styleMedium},
            {"text render", std::move(renders)},
            {"context", context},
            {"artistic style", artisticStyle}};
}

std::optional<std::string> nonEmpty(std::string_view text) {
    std::string value = trimmed(text);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> nonEmptyJoined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        if (const auto value = nonEmpty(text)) {
            joined += (joined.empty() ? "" : ", ") + *value;
        }
    }
    return nonEmpty(joined);
}

}  // namespace zandrel
