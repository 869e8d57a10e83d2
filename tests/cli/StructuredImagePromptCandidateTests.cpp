// Cleaning, repair, validation and salvage of caption answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/imageprompt/StructuredImagePromptAdapter.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Adapter = StructuredImagePromptAdapter;

std::string validCaptionText() {
    return Adapter::deterministicCaptionJSON("a red kite");
}

std::string invalidCaptionDetail(const std::function<void()>& action) {
    try {
        action();
    } catch (const StructuredImagePromptAdapterError& error) {
        EXPECT_EQ(error.errorCase(), StructuredImagePromptAdapterErrorCase::invalidCaptionJSON);
        return error.detail();
    }
    return "(no failure)";
}

TEST(StructuredPromptCandidates, CleaningStripsReasoningMarkersAndFences) {
    const std::string object = R"({"a": {"b": 1}})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<think>plan {x}</think>\n\n```json\n" + object + "\n```", object},
        {"<|channel>thought\nhmm<channel|>" + object, object},
        {"<|channel>final " + object, object},
        {object + "\n<think>never closed {", object},
        {"Here: " + object + " done", object},
        {"Here: " + object + " trailing } brace", object + " trailing } brace"},
        {"no json at all", "no json at all"},
        {"```\n[1, 2]\n```", "[1, 2]"},
        {"{\"cut\": \"off", "{\"cut\": \"off"},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(Adapter::cleanedJSONCandidate(answer), expected) << answer;
    }
}

TEST(StructuredPromptCandidates, PrefixRepairClosesWhatWasCutOff) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"a": ["x", "y)", R"({"a": ["x", "y"]})"},
        {"{\"a\": [1, 2,\n  ", R"({"a": [1, 2]})"},
        {R"({"a": "back\)", R"({"a": "back\\"})"},
        {"{\"a\": \"line\nfeed\x01", R"({"a": "line\nfeed\u0001"})"},
        {R"({"a": [1}, "b": 2})", R"({"a": [1]})"},
        {"{\"a\": 1}  \n trailing", "{\"a\": 1}  \n "},
        {R"({"a": "\q"})", R"({"a": "\\q"})"},
        {R"({"a": 1})", std::nullopt},
        {R"(x {"a": 1)", std::nullopt},
        {"", std::nullopt},
        {R"({"a": [1,]})", R"({"a": [1]})"},
        {R"({"a": [1, {"b": 2,)", R"({"a": [1, {"b": 2}]})"},
    };
    for (const auto& [candidate, expected] : cases) {
        EXPECT_EQ(Adapter::repairedJSONPrefixCandidate(candidate), expected) << candidate;
    }
    EXPECT_EQ(Adapter::removingTrailingCommaAndWhitespace("[1 ,  \n"), "[1 ");
    EXPECT_EQ(Adapter::removingDanglingJSONCommas("{\"a\": [1, ], \n}"), "{\"a\": [1 ] \n}");
}

TEST(StructuredPromptCandidates, NormalisationTakesStrictThenLenientCaptions) {
    const std::string strict = validCaptionText();
    EXPECT_EQ(Adapter::normalizedCaptionJSONCandidate(strict, "ignored"), strict);

    const std::string lenient = Adapter::normalizedCaptionJSONCandidate(
        R"({"short_description": "kite", "lighting": "dusk"})", "prompt");
    const auto caption = Adapter::validateCaptionJSON(lenient);
    EXPECT_EQ(caption.shortDescription, "kite");
    EXPECT_EQ(caption.lighting.conditions, "dusk");
    EXPECT_EQ(lenient.find("\\/"), std::string::npos);

    EXPECT_EQ(invalidCaptionDetail([] { Adapter::normalizedCaptionJSONCandidate("", "p"); }),
              "Output was empty.");
    EXPECT_EQ(invalidCaptionDetail([] { Adapter::validateCaptionJSON(""); }), "Output was empty.");
    EXPECT_THROW(Adapter::normalizedCaptionJSONCandidate("[1]", "p"), JsonDecodingError);
    EXPECT_NE(invalidCaptionDetail([] { Adapter::validateCaptionJSON(R"({"objects": []})"); }), "");
}

TEST(StructuredPromptCandidates, QuotedPhrasesFillAnEmptyTextRenderOnly) {
    EXPECT_EQ(Adapter::quotedStrings("a sign 'Open late' over a door that says \"EAT\""),
              (std::vector<std::string>{"EAT", "Open late"}));
    EXPECT_EQ(Adapter::quotedStrings("\"Cafe\" and \u201ccafe\u201d and \u201cBar\u201d"),
              (std::vector<std::string>{"Cafe", "Bar"}));
    EXPECT_TRUE(Adapter::quotedStrings("the dog's bowl and the cat's toy").empty());
    EXPECT_EQ(Adapter::quotedStrings("(\u2018x\u2019) ('inner') 'end'."),
              (std::vector<std::string>{"inner", "end"}));

    auto caption = Adapter::validateCaptionJSON(validCaptionText());
    const auto filled = Adapter::ensuringTextRender(caption, R"("a" "b" "c" "d" "e" "f" "g")");
    ASSERT_EQ(filled.textRender.size(), 5u);
    EXPECT_EQ(filled.textRender[0], StructuredImageTextRender::quotedInPrompt("a"));
    EXPECT_EQ(filled.textRender[0].location, "as described in the prompt");
    caption.textRender = {StructuredImageTextRender::quotedInPrompt("kept")};
    EXPECT_EQ(Adapter::ensuringTextRender(caption, "\"other\"").textRender, caption.textRender);
}

TEST(StructuredPromptCandidates, FailureDetailShowsPreviewAndTailOfLongCandidates) {
    const auto error = StructuredImagePromptAdapterError::invalidCaptionJSON("Broken.");
    EXPECT_EQ(Adapter::validationFailureDetail(error, " \n\t "), "Broken.");
    EXPECT_EQ(Adapter::validationFailureDetail(error, "  a \n\n b "),
              "Broken. Candidate length: 3 characters. Candidate preview: a b");
    const std::string nineHundred = std::string(700, 'p') + std::string(200, 't');
    EXPECT_EQ(Adapter::validationFailureDetail(error, nineHundred),
              "Broken. Candidate length: 900 characters. Candidate preview: " + std::string(700, 'p'));
    const std::string thousand =
        std::string(700, 'p') + std::string(100, 'm') + "\u00e9" + std::string(199, 't');
    EXPECT_EQ(Adapter::validationFailureDetail(error, thousand),
              "Broken. Candidate length: 1000 characters. Candidate preview: " + std::string(700, 'p') +
                  " [\u2026] Candidate tail: \u00e9" + std::string(199, 't'));
    EXPECT_EQ(Adapter::validationFailureDetail(std::runtime_error("other"), "x"),
              "other Candidate length: 1 characters. Candidate preview: x");
}

TEST(StructuredPromptSalvage, RebuildsCaptionsFromBrokenCaptionText) {
    const std::string broken = R"({"short_description": "harbor", "objects": [{"description": "Boat"},
        {"description": "boat"}, {"description": "A \"quoted\" gull"}], "lighting": "fog", "text render": [{"text": "PIER)";
    const auto text = Adapter::salvagedCaptionJSON(broken, "prompt");
    ASSERT_TRUE(text);
    const auto caption = Adapter::validateCaptionJSON(*text);
    EXPECT_EQ(caption.shortDescription, "harbor");
    ASSERT_EQ(caption.objects.size(), 2u);
    EXPECT_EQ(caption.objects[0], StructuredImageObject::primarySubject("Boat"));
    EXPECT_EQ(caption.objects[1].description, "A \"quoted\" gull");
    EXPECT_EQ(caption.lighting.conditions, "fog");
    EXPECT_EQ(caption.backgroundSetting, "Minimal background consistent with the requested image.");
    EXPECT_TRUE(caption.textRender.empty());

    const auto fromArray =
        Adapter::salvagedCaptionJSON(R"({"objects": ["lantern", "moth"], "context": "night")", "p");
    ASSERT_TRUE(fromArray);
    EXPECT_EQ(Adapter::validateCaptionJSON(*fromArray).objects[0].description, "lantern");
    EXPECT_EQ(Adapter::validateCaptionJSON(*fromArray).context, "night");

    const auto fromPrompt = Adapter::salvagedCaptionJSON(R"({"objects": [{"count": 2)", "a \"SALE\" sign");
    ASSERT_TRUE(fromPrompt);
    const auto promptCaption = Adapter::validateCaptionJSON(*fromPrompt);
    EXPECT_EQ(promptCaption.objects[0].description, "a \"SALE\" sign");
    ASSERT_EQ(promptCaption.textRender.size(), 1u);
    EXPECT_EQ(promptCaption.textRender[0].text, "SALE");
    const auto blankPrompt = Adapter::salvagedCaptionJSON(R"({"objects": [{"count": 2)", " ");
    ASSERT_TRUE(blankPrompt);
    EXPECT_TRUE(Adapter::validateCaptionJSON(*blankPrompt).objects.empty());

    const std::string longDescription(201, 'd');
    const auto tooLong = Adapter::salvagedCaptionJSON(
        R"({"objects": [{"description": ")" + longDescription + R"("}, {"description": "ok"})", "p");
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(Adapter::validateCaptionJSON(*tooLong).objects.size(), 1u);

    EXPECT_FALSE(Adapter::salvagedCaptionJSON(R"(["objects": )", "p"));
    EXPECT_FALSE(Adapter::salvagedCaptionJSON(R"({"objects": []})", "p"));
    EXPECT_FALSE(Adapter::salvagedCaptionJSON(R"({"subjects": ["a")", "p"));
}

TEST(StructuredPromptSalvage, FieldExtractionMatchesWholeKeysAndSkipsBlankValues) {
    const std::string text =
        R"({"short description": "s", "description": " ", "description": "d", "focus": 3, "focus": "f")";
    EXPECT_EQ(Adapter::allJSONStringFields(text, "description"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(Adapter::firstJSONStringField(text, {"missing", "focus"}), "f");
    EXPECT_EQ(Adapter::firstJSONStringArrayElement(R"({"objects": [ "first", "second")", "objects"), "first");
    EXPECT_TRUE(Adapter::regexCaptures("abc", "(").empty());
    EXPECT_EQ(Adapter::uniqueNonEmptyStrings({" A ", "a", "", "b"}), (std::vector<std::string>{"A", "b"}));
    EXPECT_TRUE(Adapter::hasStructuredCaptionSignal(R"({"text_render" :)"));
    EXPECT_FALSE(Adapter::hasStructuredCaptionSignal(R"({"Objects": 1)"));
}

TEST(StructuredPromptSalvage, DeterministicCaptionsComeFromThePromptAlone) {
    const auto blank = Adapter::validateCaptionJSON(Adapter::deterministicCaptionJSON("  "));
    EXPECT_EQ(blank.shortDescription, "Requested image");
    EXPECT_EQ(blank.objects, (std::vector{StructuredImageObject::primarySubject("Requested image")}));
    EXPECT_EQ(blank.backgroundSetting, "Background consistent with the requested image.");
    EXPECT_TRUE(blank.textRender.empty());

    const auto quoted =
        Adapter::validateCaptionJSON(Adapter::deterministicCaptionJSON(R"(signs "A" "B" "C" "D" "E" "F")"));
    EXPECT_EQ(quoted.textRender.size(), 5u);
    EXPECT_EQ(quoted.shortDescription, R"(signs "A" "B" "C" "D" "E" "F")");
}

}  // namespace
}  // namespace zandrel
