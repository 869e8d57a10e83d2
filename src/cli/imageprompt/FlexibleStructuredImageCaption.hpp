#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/imageprompt/StructuredImageCaption.hpp"

namespace zandrel {

// The lenient twins of the caption records: read only, to rescue a model's imperfect output.
// Every field is absent when its value is missing, null, blank or of a shape that cannot be read.

struct FlexibleStructuredImageObject {
    std::optional<std::string> description;
    std::optional<std::string> name;
    std::vector<std::string> attributes;
    std::optional<std::string> location;
    std::optional<std::string> relationship;
    std::optional<std::string> relativeSize;
    std::optional<std::string> shapeAndColor;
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

    // `index` is the subject's position: only the first subject defaults to the foreground.
    StructuredImageObject normalized(std::size_t index) const;

    bool operator==(const FlexibleStructuredImageObject&) const = default;
};

struct FlexibleStructuredImageLighting {
    std::optional<std::string> conditions;
    std::optional<std::string> direction;
    std::optional<std::string> shadows;

    StructuredImageLighting normalized() const;

    bool operator==(const FlexibleStructuredImageLighting&) const = default;
};

struct FlexibleStructuredImageAesthetics {
    std::optional<std::string> composition;
    std::optional<std::string> colorScheme;
    std::optional<std::string> moodAtmosphere;

    StructuredImageAesthetics normalized() const;

    bool operator==(const FlexibleStructuredImageAesthetics&) const = default;
};

struct FlexibleStructuredImagePhotographicCharacteristics {
    std::optional<std::string> depthOfField;
    std::optional<std::string> focus;
    std::optional<std::string> cameraAngle;
    std::optional<std::string> lensFocalLength;

    StructuredImagePhotographicCharacteristics normalized() const;

    bool operator==(const FlexibleStructuredImagePhotographicCharacteristics&) const = default;
};

struct FlexibleStructuredImageTextRender {
    std::optional<std::string> text;
    std::optional<std::string> location;
    std::optional<std::string> size;
    std::optional<std::string> color;
    std::optional<std::string> font;
    std::optional<std::string> appearanceDetails;

    bool operator==(const FlexibleStructuredImageTextRender&) const = default;
};

struct FlexibleStructuredImageCaption {
    std::optional<std::string> shortDescription;
    std::vector<FlexibleStructuredImageObject> objects;
    std::optional<std::string> backgroundSetting;
    std::optional<FlexibleStructuredImageLighting> lighting;
    std::optional<std::string> lightingText;
    std::optional<FlexibleStructuredImageAesthetics> aesthetics;
    std::optional<std::string> aestheticsText;
    std::optional<FlexibleStructuredImagePhotographicCharacteristics> photographicCharacteristics;
    std::optional<std::string> photographicCharacteristicsText;
    std::optional<std::string> styleMedium;
    std::optional<std::string> artisticStyle;
    std::optional<std::string> context;
    std::vector<FlexibleStructuredImageTextRender> textRender;

    // Fails (JsonDecodingError) only when the text is not JSON or its top level is not an object.
    static FlexibleStructuredImageCaption decode(std::string_view text);

    // The strict caption with every gap filled by a fixed phrase; the prompt stands in for the
    // description of the image when the model gave none. Never fails.
    StructuredImageCaption normalized(const std::string& fallbackPrompt) const;

    static std::string inferredRelativeSize(const std::vector<std::string>& attributes);
    static std::optional<std::string> inferredTexture(const std::vector<std::string>& attributes);

    bool operator==(const FlexibleStructuredImageCaption&) const = default;
};

}  // namespace zandrel
