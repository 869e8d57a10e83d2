#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/imageprompt/FlexibleStructuredImageCaption.hpp"
#include "cli/imageprompt/StructuredImageCaption.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Json = nlohmann::json;

Json minimalCaption() {
    return Json::parse(R"json({
        "short description": "a red kite",
        "objects": [],
        "background setting": "sky",
        "lighting": {"conditions": "sunny", "direction": "left"},
        "aesthetics": {"composition": "c", "color scheme": "red", "mood atmosphere": "calm"},
        "photographic characteristics": {"depth of field": "deep", "focus": "kite", "camera angle": "low",
                                         "lens focal length": "50mm"},
        "style medium": "photo",
        "text render": [],
        "context": "test",
        "artistic style": "plain"})json");
}

StructuredImageCaption normalizedFrom(const std::string& text, const std::string& prompt = "a prompt") {
    return FlexibleStructuredImageCaption::decode(text).normalized(prompt);
}

TEST(StructuredImageCaption, StrictReaderRequiresEveryRequiredKeyWithItsType) {
    const auto valid = StructuredImageCaption::decode(minimalCaption().dump());
    EXPECT_EQ(valid.shortDescription, "a red kite");
    EXPECT_TRUE(valid.objects.empty());
    EXPECT_FALSE(valid.lighting.shadows);

    Json extra = minimalCaption();
    extra["unlisted"] = 3;
    extra["objects"] = Json::array({{{"description", "kite"},
                                     {"location", "top"},
                                     {"relationship", "alone"},
                                     {"relative size", "small"},
                                     {"shape and color", "red diamond"},
                                     {"number of objects", 2},
                                     {"pose", nullptr}}});
    const auto withSubject = StructuredImageCaption::decode(extra.dump());
    ASSERT_EQ(withSubject.objects.size(), 1u);
    EXPECT_EQ(withSubject.objects[0].numberOfObjects, 2);
    EXPECT_FALSE(withSubject.objects[0].pose);

    const std::vector<std::pair<std::string, std::function<void(Json&)>>> rejected = {
        {"snake_case key",
         [](Json& c) {
             c["short_description"] = c["short description"];
             c.erase("short description");
         }},
        {"missing text render", [](Json& c) { c.erase("text render"); }},
        {"null text render", [](Json& c) { c["text render"] = nullptr; }},
        {"number as text", [](Json& c) { c["context"] = 4; }},
        {"string as lighting", [](Json& c) { c["lighting"] = "sunny"; }},
        {"string as list", [](Json& c) { c["objects"] = "kite"; }},
        {"optional of wrong type", [](Json& c) { c["lighting"]["shadows"] = 1; }},
        {"fractional count",
         [](Json& c) {
             c["objects"] = Json::array({{{"description", "d"},
                                          {"location", "l"},
                                          {"relationship", "r"},
                                          {"relative size", "s"},
                                          {"shape and color", "x"},
                                          {"number of objects", 1.5}}});
         }},
        {"incomplete text render entry",
         [](Json& c) {
             c["text render"] = Json::array({{{"text", "HI"}}});
         }},
    };
    for (const auto& [name, change] : rejected) {
        Json caption = minimalCaption();
        change(caption);
        EXPECT_THROW(StructuredImageCaption::decode(caption.dump()), JsonDecodingError) << name;
    }
    EXPECT_THROW(StructuredImageCaption::decode("[]"), JsonDecodingError);
    EXPECT_THROW(StructuredImageCaption::decode("{"), JsonDecodingError);
}

TEST(StructuredImageCaption, WriterKeepsSchemaOrderAndLeavesOutAbsentOptionals) {
    auto caption = StructuredImageCaption::decode(minimalCaption().dump());
    caption.objects.push_back(StructuredImageObject::primarySubject("kite"));
    const auto written = caption.toJson();
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"short description", "objects", "background setting",
                                              "lighting", "aesthetics", "photographic characteristics",
                                              "style medium", "text render", "context", "artistic style"}));
    EXPECT_EQ(written["objects"][0].size(), 5u);
    EXPECT_FALSE(written["lighting"].contains("shadows"));
    EXPECT_EQ(StructuredImageCaption::decode(written.dump()), caption);
}

TEST(FlexibleStructuredImageCaption, EmptyObjectNormalisesToTheDefaultPhrases) {
    const auto caption = normalizedFrom("{}", "a cat");
    EXPECT_EQ(caption.shortDescription, "a cat");
    ASSERT_EQ(caption.objects.size(), 1u);
    EXPECT_EQ(caption.objects[0], StructuredImageObject::primarySubject("a cat"));
    EXPECT_EQ(caption.backgroundSetting, "Minimal background consistent with the requested image.");
    EXPECT_EQ(caption.lighting,
              (StructuredImageLighting{"natural lighting consistent with the requested image",
                                       "unspecified direction", std::nullopt}));
    EXPECT_EQ(caption.aesthetics, (StructuredImageAesthetics{"clear composition centered on the main subject",
                                                             "colors consistent with the requested image",
                                                             "natural atmosphere"}));
    EXPECT_EQ(
        caption.photographicCharacteristics,
        (StructuredImagePhotographicCharacteristics{
            "moderate depth of field", "sharp focus on the primary subject", "eye-level", "normal lens"}));
    EXPECT_EQ(caption.styleMedium, "photograph");
    EXPECT_TRUE(caption.textRender.empty());
    EXPECT_EQ(caption.context, "Text-to-image generation prompt.");
    EXPECT_EQ(caption.artisticStyle, "natural realism");

    const auto empty = normalizedFrom("{}", "");
    EXPECT_EQ(empty.shortDescription, "");
    EXPECT_EQ(empty.objects[0].description, "");
    EXPECT_NO_THROW(StructuredImageCaption::decode(empty.toJson().dump()));
    EXPECT_THROW(FlexibleStructuredImageCaption::decode("[]"), JsonDecodingError);
    EXPECT_THROW(FlexibleStructuredImageCaption::decode("not json"), JsonDecodingError);
}

TEST(FlexibleStructuredImageCaption, SubjectsComeFromObjectsStringsOrScalars) {
    const auto six = normalizedFrom(R"({"objects": [{}, {}, {}, {}, {}, {"description": "sixth"}]})");
    ASSERT_EQ(six.objects.size(), 5u);
    EXPECT_EQ(six.objects[0].location, "center foreground");
    EXPECT_EQ(six.objects[4].location, "supporting area");
    EXPECT_EQ(six.objects[1].description, "Prominent image subject");

    const auto strings = normalizedFrom(R"({"objects": ["  dog ", " ", "ball"]})");
    ASSERT_EQ(strings.objects.size(), 2u);
    EXPECT_EQ(strings.objects[1].description, "ball");
    EXPECT_EQ(strings.objects[1].relativeSize, "medium within frame");
    EXPECT_EQ(strings.objects[1].shapeAndColor, "visually prominent subject");
    EXPECT_EQ(strings.objects[1].relationship, "part of the requested scene");
    EXPECT_FALSE(strings.objects[1].texture);
    EXPECT_FALSE(strings.objects[1].appearanceDetails);

    EXPECT_EQ(normalizedFrom(R"({"objects": "a lamp"})").objects[0].description, "a lamp");
    EXPECT_EQ(normalizedFrom(R"({"objects": 2.5})").objects[0].description, "2.5");
    EXPECT_EQ(normalizedFrom(R"({"objects": []})", "p").objects[0],
              StructuredImageObject::primarySubject("p"));
    EXPECT_EQ(normalizedFrom(R"({"objects": [{"description": "x"}, "y"]})", "p").objects[0],
              StructuredImageObject::primarySubject("p"));

    const auto named =
        normalizedFrom(R"({"objects": [{"name": "vase", "attributes": ["large glossy", " tall "]}]})");
    const auto& vase = named.objects[0];
    EXPECT_EQ(vase.description, "vase, large glossy, tall");
    EXPECT_EQ(vase.shapeAndColor, "vase, large glossy, tall");
    EXPECT_EQ(vase.appearanceDetails, "large glossy, tall");
    EXPECT_EQ(vase.relativeSize, "large within frame");
    EXPECT_EQ(vase.texture, "glossy surface");
}

TEST(FlexibleStructuredImageCaption, InferenceFromAttributesPrefersSmallAndMatte) {
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::optional<std::string>>> cases = {
        {{"large", "smallish"}, "small within frame", std::nullopt},
        {{"glossy finish", "MATTE base"}, "medium within frame", "matte surface"},
        {{"metal frame"}, "medium within frame", "metallic texture"},
        {{}, "medium within frame", std::nullopt},
    };
    for (const auto& [attributes, size, texture] : cases) {
        EXPECT_EQ(FlexibleStructuredImageCaption::inferredRelativeSize(attributes), size);
        EXPECT_EQ(FlexibleStructuredImageCaption::inferredTexture(attributes), texture);
    }
}

TEST(FlexibleStructuredImageCaption, NestedRecordsAcceptTextObjectsAndAlternativeKeys) {
    const auto lightingText = normalizedFrom(R"({"lighting": "  golden hour "})").lighting;
    EXPECT_EQ(lightingText, (StructuredImageLighting{"golden hour", "unspecified direction", std::nullopt}));
    const auto emptyLighting = normalizedFrom(R"({"lighting": {}})").lighting;
    EXPECT_EQ(emptyLighting.conditions, "natural lighting consistent with the requested image");
    EXPECT_FALSE(emptyLighting.shadows);
    EXPECT_EQ(normalizedFrom(R"({"lighting": ["x"]})").lighting, emptyLighting);

    const auto photographic =
        normalizedFrom(
            R"({"photographic characteristics": "shallow", "photographic_characteristics": {"camera_angle": "low"}})")
            .photographicCharacteristics;
    EXPECT_EQ(photographic.cameraAngle, "low");
    EXPECT_EQ(photographic.depthOfField, "moderate depth of field");
    const auto scalarOnly =
        normalizedFrom(R"({"photographic characteristics": " ", "photographic_characteristics": "shallow"})")
            .photographicCharacteristics;
    EXPECT_EQ(scalarOnly.depthOfField, "shallow");
    EXPECT_EQ(scalarOnly.focus, "sharp focus on the primary subject");

    const auto renders =
        normalizedFrom(R"({"text render": [], "text_render": [{"text": " OPEN ", "size": "large"}]})")
            .textRender;
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0], (StructuredImageTextRender{"OPEN", "unspecified", "large", "unspecified",
                                                     "unspecified", std::nullopt}));
    EXPECT_TRUE(normalizedFrom(R"({"text render": ["OPEN"]})").textRender.empty());
    const auto six = normalizedFrom(R"({"text render": [{"font": "serif"}, {}, {}, {}, {}, {}]})").textRender;
    ASSERT_EQ(six.size(), 5u);
    EXPECT_EQ(six[0].text, "");
    EXPECT_EQ(six[0].font, "serif");

    EXPECT_EQ(normalizedFrom(R"({"short description": "  ", "short_description": "snake"})").shortDescription,
              "snake");
    EXPECT_EQ(normalizedFrom(R"({"short description": " ", "short_description": ""})", "p").shortDescription,
              "p");
    EXPECT_EQ(normalizedFrom(R"({"style medium": true, "style_medium": "oil"})").styleMedium, "true");
}

TEST(FlexibleStructuredImageCaption, NumberOfObjectsTakesIntegersAndIntegerText) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"3", 3},
        {"\"+12\"", 12},
        {"\"-4\"", -4},
        {"0", 0},
        {"\"three\"", std::nullopt},
        {"2.5", std::nullopt},
        {"true", std::nullopt},
        {"\"99999999999999999999\"", std::nullopt},
        {"\"-\"", std::nullopt},
        {"\" 7 \"", 7},
    };
    for (const auto& [value, expected] : cases) {
        const auto caption = normalizedFrom(R"({"objects": [{"number of objects": )" + value + "}]}");
        EXPECT_EQ(caption.objects[0].numberOfObjects, expected) << value;
    }
}

}  // namespace
}  // namespace zandrel
