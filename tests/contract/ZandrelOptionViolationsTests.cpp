#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {

// Readable failures: gtest would otherwise dump the kind's bytes.
static void PrintTo(const ZandrelOptionViolation& violation, std::ostream* out) {
    *out << "{" << violation.flag << ", kind " << violation.kind.index() << ", "
         << toString(violation.severity) << ", \"" << violation.message << "\"}";
}

namespace {

using Condition = ZandrelFlagCondition;
using Kind = ZandrelCapabilityValueKind;
using Range = ZandrelCapabilityRange;
using Severity = ZandrelOptionViolation::Severity;
using Strings = std::vector<std::string>;
using Violation = ZandrelOptionViolation;
using Violations = std::vector<ZandrelOptionViolation>;

ZandrelCommandCapability imageCommand() {
    ZandrelCommandCapability command;
    command.id = "image.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--model"},
        {.flag = "--mask",
         .kind = Kind::file,
         .familyRules = {{.family = "qwen", .required = true, .when = {Condition("--edit")}}}},
        {.flag = "--edit", .kind = Kind::file},
        {.flag = "--tiling",
         .kind = Kind::boolean,
         .familyRules = {{.family = "flux", .values = Strings{"false"}}}},
        {.flag = "--negative-prompt", .families = Strings{"sdxl", "qwen"}},
        {.flag = "--cfg",
         .kind = Kind::number,
         .families = Strings{"sdxl", "ghost", "qwen"},
         .ignoredBy = {"flux"},
         .familyRules = {{.family = "flux",
                          .range = Range{.min = 0, .max = 1},
                          .when = {Condition("--distilled")}}}},
        {.flag = "--distilled", .kind = Kind::boolean},
        {.flag = "--guidance",
         .kind = Kind::number,
         .defaultValue = "8",
         .overriddenBy = {Condition("--preset", Strings{"turbo", "lightning"})}},
        {.flag = "--preset", .kind = Kind::choice, .choices = {"turbo", "lightning", "quality"}},
        {.flag = "--style", .overriddenBy = {Condition("--refiner"), Condition("--preset")}},
        {.flag = "--refiner", .families = Strings{"sdxl"}},
        {.flag = "--steps",
         .kind = Kind::integer,
         .familyRules = {{.family = "flux", .values = Strings{"8"}},
                         {.family = "qwen", .range = Range{.min = 1, .max = 50}},
                         {.family = "sdxl", .values = Strings{"8"}, .severity = Severity::warning}}},
        {.flag = "--sampler",
         .kind = Kind::choice,
         .choices = {"a", "b", "c", "d"},
         .familyRules = {{.family = "sdxl", .values = Strings{"a", "b", "c"}}}},
        {.flag = "--lora",
         .repeatable = true,
         .familyRules = {{.family = "qwen", .values = Strings{"x"}, .maxCount = 1},
                         {.family = "sdxl", .maxCount = 2}}},
        {.flag = "--prompt-list", .families = Strings{"qwen"}, .listSeparator = ","},
        {.flag = "--list", .kind = Kind::boolean},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .families = {{.id = "flux", .title = "FLUX", .models = {"org/flux"}},
                     {.id = "qwen", .title = "Qwen Image", .models = {"org/qwen"}},
                     {.id = "sdxl", .title = "SDXL", .models = {"org/sdxl"}}},
        .excludedModels = {{.id = "org/legacy", .reason = "It is retired.", .severity = Severity::warning},
                           {.id = "org/old", .reason = "Gone.", .severity = Severity::error}},
        .listingFlags = {"--list"},
    };
    return command;
}

Violation violation(std::string flag, Violation::Kind kind, Severity severity, std::string message) {
    return {.flag = std::move(flag),
            .kind = std::move(kind),
            .severity = severity,
            .message = std::move(message)};
}

Violation error(std::string flag, Violation::Kind kind, std::string message) {
    return violation(std::move(flag), std::move(kind), Severity::error, std::move(message));
}

Violation warning(std::string flag, Violation::Kind kind, std::string message) {
    return violation(std::move(flag), std::move(kind), Severity::warning, std::move(message));
}

std::optional<ZandrelModelIdentification> identifyStub(const std::string& model) {
    if (model == "legacy-alias") {
        return ZandrelModelIdentification::managedModel("org/legacy");
    }
    return std::nullopt;
}

struct Case {
    std::string name;
    std::string family;
    Strings arguments;
    Violations expected;
    std::function<void(ZandrelCapabilityRouting&)> adjust = {};
};

void expectViolations(const std::vector<Case>& cases) {
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ZandrelCommandCapability command = imageCommand();
        if (entry.adjust) {
            entry.adjust(*command.routing);
        }
        const ZandrelCommandInvocation invocation(command, entry.arguments);
        EXPECT_EQ(command.violations(invocation, entry.family, identifyStub), entry.expected);
    }
}

const Violation::Unsupported noFamilies{};
const Violation::Unsupported sdxlAndQwen{{"SDXL", "Qwen Image"}};

TEST(ZandrelOptionViolations, ChecksOptionsAFamilyDoesNotTakeOrIgnores) {
    expectViolations({
        {"nothing given", "flux", {}, {}},
        {"an option for other families",
         "flux",
         {"--negative-prompt", "blurry"},
         {error("--negative-prompt", sdxlAndQwen,
                "--negative-prompt is not supported by FLUX. It applies to SDXL and Qwen Image.")}},
        {"an empty value reads as omitted",
         "flux",
         {"--negative-prompt", ""},
         {warning("--negative-prompt", sdxlAndQwen,
                  "--negative-prompt has no effect with FLUX. It applies to SDXL and Qwen Image.")}},
        {"a list of blank pieces reads as omitted",
         "flux",
         {"--prompt-list", " , ,"},
         {warning("--prompt-list", Violation::Unsupported{{"Qwen Image"}},
                  "--prompt-list has no effect with FLUX. It applies to Qwen Image.")}},
        {"a list with one piece does not",
         "flux",
         {"--prompt-list", "a,"},
         {error("--prompt-list", Violation::Unsupported{{"Qwen Image"}},
                "--prompt-list is not supported by FLUX. It applies to Qwen Image.")}},
        {"an ignoring family warns even for a value",
         "flux",
         {"--cfg", "7"},
         {warning("--cfg", sdxlAndQwen,
                  "--cfg has no effect with FLUX. It applies to SDXL and Qwen Image.")}},
        {"an ignoring family's rule that is broken makes it an error with the rule's conditions",
         "flux",
         {"--cfg", "7", "--distilled"},
         {error("--cfg", sdxlAndQwen,
                "--cfg is not supported by FLUX with --distilled. It applies to SDXL and Qwen Image.")}},
        {"an ignoring family's rule that holds still warns",
         "flux",
         {"--cfg", "0.5", "--distilled"},
         {warning("--cfg", sdxlAndQwen,
                  "--cfg has no effect with FLUX. It applies to SDXL and Qwen Image.")}},
        {"a family that takes the option", "sdxl", {"--cfg", "7", "--negative-prompt", "x"}, {}},
    });
}

TEST(ZandrelOptionViolations, ChecksTheFamilysRules) {
    expectViolations({
        {"a required option is missing",
         "qwen",
         {"--edit", "in.png"},
         {error("--mask", Violation::MissingRequired{}, "Qwen Image requires --mask.")}},
        {"a required option only while the rule's conditions hold", "qwen", {}, {}},
        {"a given switch is tested as true",
         "flux",
         {"--tiling"},
         {error("--tiling", Violation::ValueNotAllowed{{"false"}},
                "--tiling true is not supported by FLUX; it runs false. Remove --tiling or pass false.")}},
        {"a rule with one value",
         "flux",
         {"--steps", "30"},
         {error("--steps", Violation::ValueNotAllowed{{"8"}},
                "--steps 30 is not supported by FLUX; it runs 8. Remove --steps or pass 8.")}},
        {"numbers compare as numbers", "flux", {"--steps", "8.0"}, {}},
        {"a warning rule",
         "sdxl",
         {"--steps", "30"},
         {warning("--steps", Violation::ValueNotAllowed{{"8"}},
                  "--steps 30 has no effect with SDXL; it runs 8. Remove --steps or pass 8.")}},
        {"a rule with three values",
         "sdxl",
         {"--sampler", "d"},
         {error("--sampler", Violation::ValueNotAllowed{{"a", "b", "c"}},
                "--sampler d is not supported by SDXL; use a, b or c.")}},
        {"a value out of range",
         "qwen",
         {"--steps", "80"},
         {error("--steps", Violation::OutOfRange{Range{.min = 1, .max = 50}},
                "--steps 80 is not supported by Qwen Image; use a value from 1 to 50.")}},
        {"a value that is no number is not out of range", "qwen", {"--steps", "many"}, {}},
        {"only the first bad value, and then the count",
         "qwen",
         {"--lora", "a", "--lora", "b", "--lora", "c"},
         {error("--lora", Violation::ValueNotAllowed{{"x"}},
                "--lora a is not supported by Qwen Image; it runs x. Remove --lora or pass x."),
          error("--lora", Violation::TooMany{1}, "Qwen Image takes --lora at most 1 time; got 3.")}},
        {"a count of one with two allowed values",
         "qwen",
         {"--lora", "x", "--lora", "x"},
         {error("--lora", Violation::TooMany{1}, "Qwen Image takes --lora at most 1 time; got 2.")}},
        {"more than a count of two",
         "sdxl",
         {"--lora", "a", "--lora", "b", "--lora", "c"},
         {error("--lora", Violation::TooMany{2}, "SDXL takes --lora at most 2 times; got 3.")}},
    });
}

TEST(ZandrelOptionViolations, ChecksOptionsThatOtherOptionsCancel) {
    expectViolations({
        {"a value equal to the default", "flux", {"--guidance", "8.0", "--preset", "turbo"}, {}},
        {"a value other than the default",
         "flux",
         {"--guidance", "5", "--preset", "turbo"},
         {warning("--guidance", noFamilies,
                  "--guidance 5 has no effect with --preset turbo|lightning; it runs 8.")}},
        {"the condition does not hold", "flux", {"--guidance", "5", "--preset", "quality"}, {}},
        {"an option without default",
         "flux",
         {"--style", "anime", "--preset", "quality"},
         {warning("--style", noFamilies, "--style anime has no effect with --preset.")}},
        {"a condition on an option the family does not take is skipped",
         "flux",
         {"--style", "anime", "--refiner", "r"},
         {error("--refiner", Violation::Unsupported{{"SDXL"}},
                "--refiner is not supported by FLUX. It applies to SDXL.")}},
        {"the same condition under a family that takes it",
         "sdxl",
         {"--style", "anime", "--refiner", "r"},
         {warning("--style", noFamilies, "--style anime has no effect with --refiner.")}},
    });
}

TEST(ZandrelOptionViolations, ChecksModelValuesTheFamilyWillNotUse) {
    const auto override = [](ZandrelCapabilityRouting& routing) { routing.selectorsOverrideModel = true; };
    expectViolations({
        {"a model excluded with a warning",
         "flux",
         {"--model", "legacy-alias"},
         {warning("--model", Violation::ValueNotAllowed{{"org/flux"}},
                  "--model legacy-alias has no effect: image generate runs FLUX. It is retired.")}},
        {"a model excluded with an error is resolution's business", "flux", {"--model", "org/old"}, {}},
        {"a model the selectors overrule",
         "flux",
         {"--model", "org/qwen"},
         {warning("--model", Violation::ValueNotAllowed{{"org/flux"}},
                  "--model org/qwen has no effect: the other options select FLUX.")},
         override},
        {"the family's own model", "flux", {"--model", "org/flux"}, {}, override},
        {"a model no family lists", "flux", {"--model", "my/own"}, {}, override},
        {"not overruled without the routing's setting", "flux", {"--model", "org/qwen"}, {}},
    });
}

TEST(ZandrelOptionViolations, FindsNothingForListingsAndUnknownFamilies) {
    expectViolations({
        {"a listing", "flux", {"--steps", "30", "--negative-prompt", "x", "--list"}, {}},
        {"a family the routing lacks", "ghost", {"--steps", "30", "--negative-prompt", "x"}, {}},
    });
    ZandrelCommandCapability command = imageCommand();
    command.routing.reset();
    EXPECT_TRUE(
        command.violations(ZandrelCommandInvocation(command, Strings{"--steps", "30"}), "flux", {}).empty());
}

TEST(ZandrelOptionViolations, AcceptsWhatTheCommandLineParserRecorded) {
    expectViolations({
        {"undeclared words are no option's business", "flux", {"--bogus", "3", "-z", "--steps", "8"}, {}},
        {"the last of repeated single values counts", "flux", {"--steps", "30", "--steps", "8"}, {}},
        {"a repeated single value that breaks the rule last",
         "flux",
         {"--steps", "8", "--steps", "30"},
         {error("--steps", Violation::ValueNotAllowed{{"8"}},
                "--steps 30 is not supported by FLUX; it runs 8. Remove --steps or pass 8.")}},
    });
}

TEST(ZandrelOptionViolations, DescribesRangesByTheirBounds) {
    struct Case {
        Range range;
        std::string value;
        std::string description;
    };
    const std::vector<Case> cases{
        {{.min = 1}, "0", "a value of at least 1"},
        {{.max = 50}, "51", "a value of at most 50"},
        {{.min = 4, .max = 4}, "5", "4"},
        {{.min = 0.5, .max = 2.5, .step = 0.5}, "3", "a value from 0.5 to 2.5"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.description);
        ZandrelCommandCapability command = imageCommand();
        command.options[11].familyRules[1].range = entry.range;
        const ZandrelCommandInvocation invocation(command, Strings{"--steps", entry.value});
        const Violations found = command.violations(invocation, "qwen", {});
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].message, "--steps " + entry.value + " is not supported by Qwen Image; use " +
                                        entry.description + ".");
    }
}

TEST(ZandrelCapabilityOption, ReadsValuesAsOmitted) {
    struct Case {
        std::string name;
        ZandrelCapabilityOption option;
        Strings values;
        bool omitted;
    };
    const ZandrelCapabilityOption text{.flag = "--text"};
    const ZandrelCapabilityOption blankText{.flag = "--text", .blankReadsAsOmitted = true};
    const ZandrelCapabilityOption list{.flag = "--list", .listSeparator = ","};
    const ZandrelCapabilityOption wideList{.flag = "--list", .listSeparator = "::"};
    const ZandrelCapabilityOption count{.flag = "--count", .kind = Kind::integer};
    const ZandrelCapabilityOption blankCount{
        .flag = "--count", .kind = Kind::integer, .blankReadsAsOmitted = true};
    const std::vector<Case> cases{
        {"no values", text, {}, true},
        {"empty values", text, {"", ""}, true},
        {"white space is a value", text, {" "}, false},
        {"white space under blank-reads-as-omitted", blankText, {" \n"}, true},
        {"blank pieces", list, {" , ,\t", ""}, true},
        {"one piece with text", list, {" , ,", "a,"}, false},
        {"a separator of several characters", wideList, {" :: "}, true},
        {"a separator's character alone is text", wideList, {":"}, false},
        {"an empty number is a value", count, {""}, false},
        {"no number", count, {}, false},
        {"a blank number under blank-reads-as-omitted", blankCount, {" "}, true},
        {"a switch-like entry under blank-reads-as-omitted", blankCount, {}, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.option.readsAsOmitted(entry.values), entry.omitted);
    }
}

}  // namespace
}  // namespace zandrel
