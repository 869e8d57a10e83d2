#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// One subject of the image.
struct StructuredImageObject {
    std::string description;
    std::string location;
    std::string relationship;
    std::string relativeSize;
    std::string shapeAndColor;
    std::optional<std::string> texture;
    std::optional<std::string> appearanceDetails;
    std::optional<std::int64_t> numberOfObjects;
    std::optional<std::string> pose;
    std::optional<std::string> expression;
    std::optional<std::string> clothing;
    std::optional<std::string> action;
    std::optional<std::string> gender;
    std::optional<std::string> skinToneAndTexture;
    std::optional<std::string> orientation;

    // The subject assumed when nothing better is known: the text placed as the main subject.
    static StructuredImageObject primarySubject(std::string description);

    bool operator==(const StructuredImageObject&) const = default;
};

struct StructuredImageLighting {
    std::string conditions;
    std::string direction;
    std::optional<std::string> shadows;

    bool operator==(const StructuredImageLighting&) const = default;
};

struct StructuredImageAesthetics {
    std::string composition;
    std::string colorScheme;
    std::string moodAtmosphere;

    bool operator==(const StructuredImageAesthetics&) const = default;
};

struct StructuredImagePhotographicCharacteristics {
    std::string depthOfField;
    std::string focus;
    std::string cameraAngle;
    std::string lensFocalLength;

    bool operator==(const StructuredImagePhotographicCharacteristics&) const = default;
};

// One piece of text the image must show.
struct StructuredImageTextRender {
    std::string text;
    std::string location;
    std::string size;
    std::string color;
    std::string font;
    std::optional<std::string> appearanceDetails;

    // An entry for a phrase the prompt quotes, with no further styling known.
    static StructuredImageTextRender quotedInPrompt(std::string phrase);

    bool operator==(const StructuredImageTextRender&) const = default;
};

// The structured caption an image model receives instead of a plain prompt. This strict form is
// the only one the program writes; its keys are the field names as lower-case words.
struct StructuredImageCaption {
    std::string shortDescription;
    std::vector<StructuredImageObject> objects;
    std::string backgroundSetting;
    StructuredImageLighting lighting;
    StructuredImageAesthetics aesthetics;
    StructuredImagePhotographicCharacteristics photographicCharacteristics;
    std::string styleMedium;
    std::vector<StructuredImageTextRender> textRender;
    std::string context;
    std::string artisticStyle;

    // All or nothing: throws JsonDecodingError, whose description is passed on to the user, for
    // text that is not JSON, a missing or null required key, or a value of the wrong type.
    static StructuredImageCaption decode(std::string_view text);
    // Fields in declared order; absent optional fields are left out, never written as null.
    nlohmann::ordered_json toJson() const;

    bool operator==(const StructuredImageCaption&) const = default;
};

// Trimmed of white space and line breaks at both ends; absent when nothing is left.
std::optional<std::string> nonEmpty(std::string_view text);
// Each element trimmed, blank ones dropped, the rest joined by ", "; absent when none is left.
std::optional<std::string> nonEmptyJoined(const std::vector<std::string>& texts);

}  // namespace zandrel
