#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Condition = ZandrelFlagCondition;
using Kind = ZandrelCapabilityValueKind;
using R = ZandrelFamilyResolution;
using Report = ZandrelFamilyResolutionReport;
using Severity = ZandrelOptionViolation::Severity;
using Source = ZandrelFamilyResolution::Source;
using Strings = std::vector<std::string>;

// Routed by model: "flux" runs without --edit, "qwen" with it.
ZandrelCommandCapability imageCommand() {
    ZandrelCommandCapability command;
    command.id = "image.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--model"},
        {.flag = "--edit", .kind = Kind::file},
        {.flag = "--steps",
         .kind = Kind::integer,
         .familyRules = {{.family = "flux", .values = Strings{"4"}},
                         {.family = "qwen",
                          .range = ZandrelCapabilityRange{.min = 1, .max = 50},
                          .severity = Severity::warning}}},
        {.flag = "--negative-prompt", .families = Strings{"qwen"}},
        {.flag = "--list", .kind = Kind::boolean},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .defaultModels = {{.whenAny = {Condition("--edit")}, .models = {"org/qwen-edit"}, .family = "qwen"},
                          {.models = {"org/flux"}}},
        .families = {{.id = "flux",
                      .title = "FLUX",
                      .models = {"org/flux"},
                      .selectors = {Condition::whenAbsent("--edit")}},
                     {.id = "qwen",
                      .title = "Qwen Image",
                      .models = {"org/qwen", "org/qwen-edit"},
                      .selectors = {Condition("--edit")}}},
        .excludedModels = {{.id = "org/old", .reason = "Use org/flux instead.", .severity = Severity::error}},
        .listingFlags = {"--list"},
    };
    return command;
}

// Routed by selectors: --backend picks the family, and Whisper names its model with a flag of its own.
ZandrelCommandCapability speechCommand() {
    ZandrelCommandCapability command;
    command.id = "speech.transcribe";
    command.command = {"speech", "transcribe"};
    command.options = {
        {.flag = "--backend", .kind = Kind::choice, .choices = {"parakeet", "whisper", "qwen"}},
        {.flag = "--model"},
        {.flag = "--whisper-model"},
        {.flag = "--language", .families = Strings{"whisper"}, .ignoredBy = {"parakeet"}},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .defaultModels = {{.models = {"org/parakeet-v3"}, .family = "parakeet"}},
        .families = {{.id = "parakeet",
                      .title = "Parakeet",
                      .models = {"org/parakeet-v3"},
                      .selectors = {Condition("--backend", Strings{"parakeet"})}},
                     {.id = "whisper",
                      .title = "Whisper",
                      .models = {"org/whisper-turbo"},
                      .selectors = {Condition("--backend", Strings{"whisper"})},
                      .modelFlag = "--whisper-model"}},
    };
    return command;
}

std::optional<ZandrelModelIdentification> identifyStub(const std::string& model) {
    if (model == "/ckpts/qwen") {
        return ZandrelModelIdentification::family("qwen");
    }
    return std::nullopt;
}

std::string encoded(const Report& report) {
    return JsonEncoder::encode(report.toJson(), JsonEncoder::Options::prettySortedPlainSlashes());
}

struct Case {
    std::string name;
    ZandrelCommandCapability command;
    Strings arguments;
    std::string json;
    std::optional<std::string> routed = {};
};

TEST(ZandrelFamilyResolutionReport, EncodesTheReportOfEachRoutingKind) {
    ZandrelCommandCapability unroutedCommand = imageCommand();
    unroutedCommand.routing.reset();
    ZandrelCommandCapability routedCommand = imageCommand();
    routedCommand.routing->routedByCommand = true;

    const std::vector<Case> cases{
        {"by selectors", speechCommand(), {"--backend", "parakeet", "--language", "en"}, R"({
  "capability" : "speech.transcribe",
  "family" : "parakeet",
  "family_title" : "Parakeet",
  "model" : "org/parakeet-v3",
  "source" : "selector",
  "violations" : [],
  "warnings" : [
    "--language has no effect with Parakeet. It applies to Whisper."
  ]
})"},
        {"by a family's own model flag",
         speechCommand(),
         {"--backend", "whisper", "--whisper-model", "org/whisper-turbo", "--language", "en"},
         R"({
  "capability" : "speech.transcribe",
  "family" : "whisper",
  "family_title" : "Whisper",
  "model" : "org/whisper-turbo",
  "source" : "selector",
  "violations" : [],
  "warnings" : []
})"},
        {"by model",
         imageCommand(),
         {"--model", "org/flux", "--steps", "30", "--negative-prompt", "blurry"},
         R"({
  "capability" : "image.generate",
  "family" : "flux",
  "family_title" : "FLUX",
  "model" : "org/flux",
  "source" : "model",
  "violations" : [
    "--steps 30 is not supported by FLUX; it runs 4. Remove --steps or pass 4.",
    "--negative-prompt is not supported by FLUX. It applies to Qwen Image."
  ],
  "warnings" : []
})"},
        {"by model identification",
         imageCommand(),
         {"--model", "/ckpts/qwen", "--edit", "in.png", "--steps", "80"},
         R"({
  "capability" : "image.generate",
  "family" : "qwen",
  "family_title" : "Qwen Image",
  "model" : "/ckpts/qwen",
  "source" : "identified",
  "violations" : [],
  "warnings" : [
    "--steps 80 has no effect with Qwen Image; use a value from 1 to 50."
  ]
})"},
        {"by default rule", imageCommand(), {"--edit", "in.png"}, R"({
  "capability" : "image.generate",
  "family" : "qwen",
  "family_title" : "Qwen Image",
  "model" : "org/qwen-edit",
  "source" : "default",
  "violations" : [],
  "warnings" : []
})"},
        {"excluded model", imageCommand(), {"--model", "org/old"}, R"({
  "capability" : "image.generate",
  "model" : "org/old",
  "source" : "excluded",
  "violations" : [
    "org/old can't run image generate: Use org/flux instead."
  ],
  "warnings" : []
})"},
        {"unmatched", imageCommand(), {"--model", "org/qwen"}, R"({
  "capability" : "image.generate",
  "model" : "org/qwen",
  "source" : "unmatched",
  "violations" : [
    "org/qwen can't run with these options: Qwen Image needs --edit."
  ],
  "warnings" : []
})"},
        {"unmatched selectors", speechCommand(), {"--backend", "qwen"}, R"({
  "capability" : "speech.transcribe",
  "source" : "unmatched",
  "violations" : [
    "No runtime of speech transcribe matches --backend qwen."
  ],
  "warnings" : []
})"},
        {"unidentified", imageCommand(), {"--model", "my/finetune", "--steps", "30"}, R"({
  "capability" : "image.generate",
  "model" : "my/finetune",
  "source" : "unidentified",
  "violations" : [],
  "warnings" : []
})"},
        {"unrouted", unroutedCommand, {"--model", "org/old"}, R"({
  "capability" : "image.generate",
  "source" : "unrouted",
  "violations" : [],
  "warnings" : []
})"},
        {"a listing", imageCommand(), {"--model", "org/old", "--list"}, R"({
  "capability" : "image.generate",
  "source" : "unrouted",
  "violations" : [],
  "warnings" : []
})"},
        {"routed by command",
         routedCommand,
         {"--steps", "10"},
         R"({
  "capability" : "image.generate",
  "family" : "qwen",
  "family_title" : "Qwen Image",
  "model" : "org/qwen-edit",
  "source" : "default",
  "violations" : [],
  "warnings" : []
})",
         "qwen"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ZandrelCommandInvocation invocation(entry.command, entry.arguments);
        const Report report = entry.command.resolutionReport(invocation, "macos", identifyStub, {},
                                                             [&entry] { return entry.routed; });
        EXPECT_EQ(encoded(report), entry.json);
        EXPECT_EQ(Report::fromJson(json::parseJson(entry.json)), report);
    }
}

TEST(ZandrelFamilyResolutionReport, WritesItsKeysInTheirDocumentedOrder) {
    const Report report{.capability = "c",
                        .family = "f",
                        .familyTitle = "F",
                        .model = "m",
                        .source = Report::Source::defaultModel,
                        .violations = {"v"},
                        .warnings = {"w"}};
    EXPECT_EQ(JsonEncoder::encode(report.toJson()),
              R"({"capability":"c","family":"f","model":"m","source":"default","violations":["v"],)"
              R"("warnings":["w"],"family_title":"F"})");
}

TEST(ZandrelFamilyResolutionReport, DecodesStrictly) {
    const Report minimal = Report::fromJson(
        json::parseJson(R"({"capability":"c","source":"unrouted","violations":[],"warnings":[]})"));
    EXPECT_EQ(minimal, (Report{.capability = "c", .source = Report::Source::unrouted}));

    const std::vector<std::string> refused{
        R"({"source":"unrouted","violations":[],"warnings":[]})",
        R"({"capability":"c","violations":[],"warnings":[]})",
        R"({"capability":"c","source":"unrouted","warnings":[]})",
        R"({"capability":"c","source":"unrouted","violations":[]})",
        R"({"capability":"c","source":"guessed","violations":[],"warnings":[]})",
        R"({"capability":"c","source":"Default","violations":[],"warnings":[]})",
        R"({"capability":"c","source":"unrouted","violations":[1],"warnings":[]})",
        R"({"capability":"c","family":7,"source":"unrouted","violations":[],"warnings":[]})",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Report::fromJson(json::parseJson(text)), JsonDecodingError);
    }
}

TEST(ZandrelFamilyResolutionReport, ReportsAFamilyTheRoutingLacksWithoutFamilyOrViolations) {
    const ZandrelCommandCapability command = imageCommand();
    const ZandrelCommandInvocation invocation(command, Strings{"--steps", "30", "--negative-prompt", "x"});
    EXPECT_EQ(command.report(R::family("ghost", "m", Source::selector), invocation),
              (Report{.capability = "image.generate", .model = "m", .source = Report::Source::selector}));
    // The same command line under a family the routing has.
    EXPECT_EQ(command.report(R::family("flux", std::nullopt, Source::model), invocation).violations.size(),
              2U);
}

TEST(ZandrelFamilyResolutionReport, GivesBackTheResolutionItWasMadeFrom) {
    const ZandrelCommandCapability command = imageCommand();
    const ZandrelCommandInvocation invocation(command, Strings{});
    const std::vector<std::pair<R, R>> cases{
        {R::family("flux", "org/flux", Source::model), R::family("flux", "org/flux", Source::model)},
        {R::family("qwen", std::nullopt, Source::defaultModel),
         R::family("qwen", std::nullopt, Source::defaultModel)},
        {R::family("flux", "x", Source::selector), R::family("flux", "x", Source::selector)},
        {R::family("qwen", "y", Source::identified), R::family("qwen", "y", Source::identified)},
        {R::unidentified("my/finetune"), R::unidentified("my/finetune")},
        {R::excluded(command.routing->excludedModels[0]), R::excluded(command.routing->excludedModels[0])},
        {R::unmatched("org/qwen", "detail"), R::unmatched("org/qwen", "detail")},
        {R::unmatched(std::nullopt, "detail"), R::unmatched(std::nullopt, "detail")},
        {R::unrouted(), R::unrouted()},
        {R::family("ghost", "m", Source::selector), R::unidentified("m")},
        {R::family("ghost", std::nullopt, Source::model), R::unidentified("")},
    };
    for (const auto& [resolution, expected] : cases) {
        EXPECT_EQ(command.report(resolution, invocation).resolution(command), expected);
    }
}

TEST(ZandrelFamilyResolutionReport, ReadsBackWhatARoutingNoLongerKnows) {
    const ZandrelCommandCapability command = imageCommand();
    const Report excludedElsewhere{
        .capability = "image.generate", .model = "org/gone", .source = Report::Source::excluded};
    EXPECT_EQ(excludedElsewhere.resolution(command), R::unidentified("org/gone"));
    const Report unmatchedWithoutMessage{.capability = "image.generate", .source = Report::Source::unmatched};
    EXPECT_EQ(unmatchedWithoutMessage.resolution(command), R::unmatched(std::nullopt, ""));
}

TEST(ZandrelFamilyResolutionReport, IdentifiesNothingByDefault) {
    ZandrelCommandCapability command = imageCommand();
    command.routing->excludedModels.push_back(
        {.id = "org/legacy", .reason = "It is retired.", .severity = Severity::warning});
    const ZandrelCommandInvocation invocation(command, Strings{"--model", "legacy-alias"});
    const R resolution = R::family("flux", "org/flux", Source::defaultModel);
    EXPECT_TRUE(command.report(resolution, invocation).warnings.empty());
    const auto identify = [](const std::string&) {
        return std::optional(ZandrelModelIdentification::managedModel("org/legacy"));
    };
    EXPECT_EQ(command.report(resolution, invocation, identify).warnings,
              Strings{"--model legacy-alias has no effect: image generate runs FLUX. It is retired."});
}

}  // namespace
}  // namespace zandrel
