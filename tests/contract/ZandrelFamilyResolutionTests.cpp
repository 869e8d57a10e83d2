#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {

// Readable failures: gtest would otherwise dump the variant's bytes.
static void PrintTo(const ZandrelFamilyResolution& resolution, std::ostream* out) {
    using R = ZandrelFamilyResolution;
    if (const auto* family = resolution.as<R::Family>()) {
        *out << "family(" << family->id << ", " << family->model.value_or("<none>") << ", "
             << toString(family->source) << ")";
    } else if (const auto* unidentified = resolution.as<R::Unidentified>()) {
        *out << "unidentified(" << unidentified->model << ")";
    } else if (const auto* excluded = resolution.as<R::Excluded>()) {
        *out << "excluded(" << excluded->record.id << ")";
    } else if (const auto* unmatched = resolution.as<R::Unmatched>()) {
        *out << "unmatched(" << unmatched->model.value_or("<none>") << ", " << unmatched->detail << ")";
    } else {
        *out << "unrouted";
    }
}

namespace {

using Condition = ZandrelFlagCondition;
using Kind = ZandrelCapabilityValueKind;
using R = ZandrelFamilyResolution;
using Severity = ZandrelOptionViolation::Severity;
using Source = ZandrelFamilyResolution::Source;
using Strings = std::vector<std::string>;
using Adjust = std::function<void(ZandrelCapabilityRouting&)>;

// Families "flux" (taken without --edit) and "qwen" (taken with it); the second default rule names
// no family, so its model's family is looked up.
ZandrelCommandCapability imageCommand() {
    ZandrelCommandCapability command;
    command.id = "image.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--model"},
        {.flag = "--checkpoint"},
        {.flag = "--edit", .kind = Kind::file},
        {.flag = "--steps", .kind = Kind::integer},
        {.flag = "--size", .kind = Kind::choice, .choices = {"small", "large"}},
        {.flag = "--list", .kind = Kind::boolean},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .defaultModels = {{.whenAny = {Condition("--edit")}, .models = {"org/qwen"}, .family = "qwen"},
                          {.models = {"org/flux"}}},
        .families = {{.id = "flux",
                      .title = "FLUX",
                      .models = {"org/flux", "org/shared", "org/auto"},
                      .selectors = {Condition::whenAbsent("--edit")}},
                     {.id = "qwen",
                      .title = "Qwen Image",
                      .models = {"org/qwen", "org/shared"},
                      .selectors = {Condition("--edit")}}},
        .excludedModels = {{.id = "org/old", .reason = "Use a newer model.", .severity = Severity::error},
                           {.id = "org/legacy", .reason = "It is retired.", .severity = Severity::warning}},
        .listingFlags = {"--list"},
    };
    return command;
}

std::optional<ZandrelModelIdentification> identifyStub(const std::string& model) {
    static const std::map<std::string, ZandrelModelIdentification> known{
        {"flux-alias", ZandrelModelIdentification::managedModel("org/flux")},
        {"old-alias", ZandrelModelIdentification::managedModel("org/old")},
        {"~/ckpt", ZandrelModelIdentification::family("qwen")},
        {"odd/ckpt", ZandrelModelIdentification::family("nope")},
        {"org/auto", ZandrelModelIdentification::family("qwen")},
        {"auto-model", ZandrelModelIdentification::family("flux")},
        {"alias-whisper", ZandrelModelIdentification::managedModel("org/whisper")},
        {"banned-alias", ZandrelModelIdentification::managedModel("org/banned")},
    };
    const auto found = known.find(model);
    return found == known.end() ? std::nullopt : std::optional(found->second);
}

struct Case {
    std::string name;
    Strings arguments;
    R expected;
    Adjust adjust = {};
    std::optional<std::string> choice = {};
    std::optional<std::string> routed = {};
};

void expectResolutions(const ZandrelCommandCapability& base, const std::vector<Case>& cases) {
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ZandrelCommandCapability command = base;
        if (entry.adjust) {
            entry.adjust(*command.routing);
        }
        const ZandrelCommandInvocation invocation(command, entry.arguments);
        int routerCalls = 0;
        const auto resolution = command.resolveFamily(
            invocation, "macos", identifyStub, [&entry](const Strings&) { return entry.choice; },
            [&]() {
                ++routerCalls;
                return entry.routed;
            });
        EXPECT_EQ(resolution, entry.expected);
        EXPECT_LE(routerCalls, 1);
    }
}

TEST(ZandrelFamilyResolution, ACommandWithoutRoutingIsUnrouted) {
    ZandrelCommandCapability command = imageCommand();
    command.routing.reset();
    const ZandrelCommandInvocation invocation(command, Strings{"--model", "org/old"});
    EXPECT_EQ(command.resolveFamily(invocation, "macos", identifyStub, {},
                                    [] { return std::optional<std::string>("flux"); }),
              R::unrouted());
}

TEST(ZandrelFamilyResolution, ResolvesByModel) {
    const auto override = [](ZandrelCapabilityRouting& routing) { routing.selectorsOverrideModel = true; };
    const std::vector<Case> cases{
        {"one family lists the model", {"--model", "org/flux"}, R::family("flux", "org/flux", Source::model)},
        {"two families list it, the first that holds takes it",
         {"--model", "org/shared"},
         R::family("flux", "org/shared", Source::selector)},
        {"two families list it, both hold: the first",
         {"--model", "org/shared"},
         R::family("flux", "org/shared", Source::selector),
         [](ZandrelCapabilityRouting& routing) { routing.families[1].selectors.clear(); }},
        {"the only family that lists it does not hold",
         {"--model", "org/qwen"},
         R::unmatched("org/qwen", "org/qwen can't run with these options: Qwen Image needs --edit.")},
        {"selectors override the model: the default rules decide",
         {"--model", "org/qwen"},
         R::family("flux", "org/flux", Source::defaultModel),
         override},
        {"excluded with severity error",
         {"--model", "org/old"},
         R::excluded(imageCommand().routing->excludedModels[0])},
        {"excluded with severity warning falls back to the defaults",
         {"--model", "org/legacy"},
         R::family("flux", "org/flux", Source::defaultModel)},
        {"an empty model value counts as none",
         {"--model", ""},
         R::family("flux", "org/flux", Source::defaultModel)},
        {"a later flag's empty value hides nothing",
         {"--checkpoint", "org/qwen", "--model", "", "--edit", "in.png"},
         R::family("qwen", "org/qwen", Source::model),
         [](ZandrelCapabilityRouting& routing) {
             routing.modelFlags = {"--model", "--checkpoint"};
         }},
        {"a managed model id found by identification",
         {"--model", "flux-alias"},
         R::family("flux", "org/flux", Source::model)},
        {"an identified managed model that is excluded",
         {"--model", "old-alias"},
         R::excluded(imageCommand().routing->excludedModels[0])},
        {"a local checkpoint identified as a family that holds",
         {"--model", "~/ckpt", "--edit", "in.png"},
         R::family("qwen", "~/ckpt", Source::identified)},
        {"a local checkpoint identified as a family that does not hold",
         {"--model", "~/ckpt"},
         R::unmatched("~/ckpt", "~/ckpt can't run with these options: Qwen Image needs --edit.")},
        {"identified as a family the routing lacks", {"--model", "odd/ckpt"}, R::unidentified("odd/ckpt")},
        {"nobody knows the model", {"--model", "my/finetune"}, R::unidentified("my/finetune")},
        {"a model that must be identified first",
         {"--model", "org/auto", "--edit", "x"},
         R::family("qwen", "org/auto", Source::identified),
         [](ZandrelCapabilityRouting& routing) { routing.identifiedModels = {"org/auto"}; }},
        {"without identification the listed family takes it",
         {"--model", "org/auto"},
         R::family("flux", "org/auto", Source::model)},
        {"a model that must be identified is never identified twice",
         {"--model", "odd/ckpt"},
         R::unidentified("odd/ckpt"),
         [](ZandrelCapabilityRouting& routing) { routing.identifiedModels = {"odd/ckpt"}; }},
    };
    expectResolutions(imageCommand(), cases);
}

TEST(ZandrelFamilyResolution, ResolvesByDefaultRules) {
    const std::vector<Case> cases{
        {"the first rule that applies names its family",
         {"--edit", "in.png"},
         R::family("qwen", "org/qwen", Source::defaultModel)},
        {"a rule without family finds the family of its model",
         {},
         R::family("flux", "org/flux", Source::defaultModel)},
        {"no rule for the platform",
         {},
         R::unmatched(std::nullopt, "image generate has no default model on macos."),
         [](ZandrelCapabilityRouting& routing) {
             for (auto& rule : routing.defaultModels) {
                 rule.platforms = Strings{"linux"};
             }
         }},
        {"an empty platform list never applies",
         {"--edit", "x"},
         R::unmatched("org/flux", "org/flux can't run with these options: FLUX needs no --edit."),
         [](ZandrelCapabilityRouting& routing) { routing.defaultModels[0].platforms = Strings{}; }},
        {"a rule family whose selectors fail",
         {},
         R::unmatched("org/qwen", "org/qwen can't run with these options: Qwen Image needs --edit."),
         [](ZandrelCapabilityRouting& routing) { routing.defaultModels[0].whenAny.clear(); }},
        {"a rule family with several models runs the family's default",
         {"--edit", "x"},
         R::family("qwen", std::nullopt, Source::defaultModel),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels[0].models = {"org/qwen", "org/shared"};
         }},
        {"several listing families: the one that holds",
         {},
         R::family("flux", std::nullopt, Source::defaultModel),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels = {{.models = {"org/qwen", "org/flux"}}};
         }},
        {"an identified default model takes the default source",
         {},
         R::family("flux", "auto-model", Source::defaultModel),
         [](ZandrelCapabilityRouting& routing) {
             routing.identifiedModels = {"auto-model"};
             routing.defaultModels = {{.models = {"auto-model"}}};
         }},
        {"the machine's choice among the rule's models",
         {},
         R::family("flux", "org/flux", Source::defaultModel),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels = {{.models = {"org/qwen", "org/flux"}, .family = "ghost"}};
         },
         "org/flux"},
        {"the machine's choice whose family does not hold",
         {},
         R::unmatched("org/qwen", "org/qwen can't run with these options: Qwen Image needs --edit."),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels = {{.models = {"org/qwen", "org/flux"}, .family = "ghost"}};
         },
         "org/qwen"},
        {"a choice outside the rule's models",
         {},
         R::unidentified("org/qwen, org/flux"),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels = {{.models = {"org/qwen", "org/flux"}, .family = "ghost"}};
         },
         "org/shared"},
        {"no choice",
         {},
         R::unidentified("m1, m2"),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels = {{.models = {"m1", "m2"}}};
         }},
    };
    expectResolutions(imageCommand(), cases);
}

TEST(ZandrelFamilyResolution, AListingCommandLineIsUnroutedInsteadOfFailing) {
    const std::vector<Case> cases{
        {"excluded", {"--model", "org/old", "--list"}, R::unrouted()},
        {"unmatched", {"--model", "org/qwen", "--list"}, R::unrouted()},
        {"a resolved family stays",
         {"--model", "org/flux", "--list"},
         R::family("flux", "org/flux", Source::model)},
        {"the router still decides",
         {"--model", "org/old", "--list"},
         R::family("qwen", "org/old", Source::identified),
         {},
         {},
         "qwen"},
    };
    expectResolutions(imageCommand(), cases);
}

TEST(ZandrelFamilyResolution, TheCommandsRouterOverridesTheFamily) {
    const std::vector<Case> cases{
        {"an unknown routed family is ignored",
         {"--model", "org/flux"},
         R::family("flux", "org/flux", Source::model),
         {},
         {},
         "ghost"},
        {"the same family keeps its source",
         {"--model", "org/shared"},
         R::family("flux", "org/shared", Source::selector),
         {},
         {},
         "flux"},
        {"a model the routed family lists",
         {"--model", "org/shared"},
         R::family("qwen", "org/shared", Source::model),
         {},
         {},
         "qwen"},
        {"a model another family lists gives way to the routed family's rule",
         {"--model", "org/flux"},
         R::family("qwen", "org/qwen", Source::defaultModel),
         {},
         {},
         "qwen"},
        {"a rule whose every model the family lists",
         {"--model", "org/qwen", "--edit", "x"},
         R::family("flux", "org/flux", Source::defaultModel),
         {},
         {},
         "flux"},
        {"a model no family lists is kept as typed",
         {"--model", "my/finetune"},
         R::family("qwen", "my/finetune", Source::identified),
         {},
         {},
         "qwen"},
        {"no rule for the routed family",
         {"--model", "org/flux"},
         R::family("qwen", std::nullopt, Source::defaultModel),
         [](ZandrelCapabilityRouting& routing) {
             routing.defaultModels.erase(routing.defaultModels.begin());
         },
         {},
         "qwen"},
        {"an excluded model stays excluded",
         {"--model", "org/old"},
         R::excluded(imageCommand().routing->excludedModels[0]),
         {},
         {},
         "qwen"},
        {"an unmatched command line stays unmatched",
         {"--model", "org/qwen"},
         R::unmatched("org/qwen", "org/qwen can't run with these options: Qwen Image needs --edit."),
         {},
         {},
         "flux"},
    };
    expectResolutions(imageCommand(), cases);
}

// Whisper reads its model from a flag of its own, which makes the whole command route by selectors.
ZandrelCommandCapability speechCommand() {
    ZandrelCommandCapability command;
    command.id = "speech.transcribe";
    command.command = {"speech", "transcribe"};
    command.options = {
        {.flag = "--backend", .kind = Kind::choice, .choices = {"parakeet", "whisper", "qwen"}},
        {.flag = "--model"},
        {.flag = "--whisper-model"},
        {.flag = "--language"},
        {.flag = "--stream", .kind = Kind::boolean},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .defaultModels = {{.models = {"org/whisper"}, .family = "whisper", .platforms = Strings{"linux"}},
                          {.models = {"org/parakeet-v3"}, .family = "parakeet"}},
        .families = {{.id = "parakeet",
                      .title = "Parakeet",
                      .models = {"org/parakeet-v3", "org/parakeet-v2"},
                      .selectors = {Condition("--backend", Strings{"parakeet"})}},
                     {.id = "whisper",
                      .title = "Whisper",
                      .models = {"org/whisper"},
                      .selectors = {Condition("--backend", Strings{"whisper"})},
                      .modelFlag = "--whisper-model"},
                     {.id = "qwen",
                      .title = "Qwen3 ASR",
                      .models = {"org/qwen-asr"},
                      .selectors = {Condition("--backend", Strings{"qwen"}),
                                    Condition("--language", Strings{"zh"}), Condition("--stream")}}},
        .excludedModels = {{.id = "org/banned", .reason = "Too slow.", .severity = Severity::error},
                           {.id = "org/parakeet-v2", .reason = "Superseded.", .severity = Severity::warning}},
    };
    return command;
}

TEST(ZandrelFamilyResolution, ResolvesBySelectors) {
    const std::vector<Case> cases{
        {"the family's default",
         {"--backend", "parakeet"},
         R::family("parakeet", "org/parakeet-v3", Source::selector)},
        {"a default for another platform does not count",
         {"--backend", "whisper"},
         R::family("whisper", std::nullopt, Source::selector)},
        {"the family's own model flag",
         {"--backend", "whisper", "--whisper-model", "org/whisper"},
         R::family("whisper", "org/whisper", Source::selector)},
        {"the routing's model flags are not the family's",
         {"--backend", "whisper", "--model", "org/whisper"},
         R::family("whisper", std::nullopt, Source::selector)},
        {"a model of another family",
         {"--backend", "parakeet", "--model", "org/whisper"},
         R::unmatched("org/whisper",
                      "org/whisper runs on Whisper, not Parakeet; change the model or the selector flags.")},
        {"the message names the canonical id, the payload the typed value",
         {"--backend", "parakeet", "--model", "alias-whisper"},
         R::unmatched("alias-whisper",
                      "org/whisper runs on Whisper, not Parakeet; change the model or the selector flags.")},
        {"a model no family lists",
         {"--backend", "parakeet", "--model", "my/own"},
         R::family("parakeet", "my/own", Source::selector)},
        {"an excluded model",
         {"--backend", "parakeet", "--model", "banned-alias"},
         R::excluded(speechCommand().routing->excludedModels[0])},
        {"a model excluded with a warning is dropped",
         {"--backend", "parakeet", "--model", "org/parakeet-v2"},
         R::family("parakeet", "org/parakeet-v3", Source::selector)},
        {"the last of repeated selector values counts",
         {"--backend", "parakeet", "--backend", "whisper"},
         R::family("whisper", std::nullopt, Source::selector)},
        {"conflicting selectors",
         {"--backend", "qwen", "--language", "en", "--stream"},
         R::unmatched(std::nullopt,
                      "No runtime of speech transcribe matches --backend qwen, --language en.")},
        {"nothing given", {}, R::unmatched(std::nullopt, "No runtime of speech transcribe matches .")},
        {"a family without selectors catches the rest",
         {"--language", "en"},
         R::family("auto", std::nullopt, Source::selector),
         [](ZandrelCapabilityRouting& routing) {
             routing.families.push_back({.id = "auto", .title = "Auto"});
         }},
        {"a routing without model flags",
         {"--backend", "parakeet", "--model", "org/parakeet-v2"},
         R::family("parakeet", "org/parakeet-v3", Source::selector),
         [](ZandrelCapabilityRouting& routing) {
             routing.modelFlags.clear();
             routing.families[1].modelFlag.reset();
         }},
    };
    expectResolutions(speechCommand(), cases);
}

TEST(ZandrelFamilyResolution, TheUnmatchedDetailNamesWhatEachCandidateNeeds) {
    ZandrelCommandCapability command = imageCommand();
    command.options.push_back({.flag = "--tiling", .kind = Kind::boolean});
    command.options.push_back({.flag = "--fast", .kind = Kind::boolean});
    command.routing->families[1].selectors = {
        Condition("--edit"),
        Condition("--size", Strings{"large", "huge"}),
        Condition::atLeast("--steps", 8.0),
        Condition::whenAbsent("--list"),
        Condition("--tiling", Strings{"false"}),
        Condition("--fast", Strings{"true"}),
    };
    const ZandrelCommandInvocation invocation(command, Strings{"--model", "org/qwen", "--tiling"});
    const auto resolution = command.resolveFamily(invocation, "macos", {}, {}, {});
    EXPECT_EQ(resolution,
              R::unmatched("org/qwen",
                           "org/qwen can't run with these options: Qwen Image needs --edit and "
                           "--size large|huge and --steps 8 or more and no --list and no --tiling "
                           "and --fast."));
}

TEST(ZandrelFamilyResolution, TheDefaultModelIsTheSubjectWhenThereIsNoModel) {
    ZandrelCommandCapability command = imageCommand();
    command.routing->defaultModels = {{.models = {"org/qwen", "org/shared"}, .family = "qwen"}};
    const ZandrelCommandInvocation invocation(command, Strings{});
    EXPECT_EQ(command.resolveFamily(invocation, "macos", {}, {}, {}),
              R::unmatched(std::nullopt,
                           "The default model can't run with these options: Qwen Image needs --edit."));
}

}  // namespace
}  // namespace zandrel
