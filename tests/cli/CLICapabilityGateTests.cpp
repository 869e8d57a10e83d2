#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/CLIStartupGates.hpp"
#include "contract/ZandrelCapabilityDocument.hpp"

namespace zandrel {
namespace {

using Condition = ZandrelFlagCondition;
using Kind = ZandrelCapabilityValueKind;
using Severity = ZandrelOptionViolation::Severity;
using Words = std::vector<std::string>;

// "flux" runs without --edit and takes only 4 steps and no guidance; "qwen" runs with --edit and
// warns above 50 steps. Ids are kept apart from the program's own so no model probe claims them.
ZandrelCommandCapability routedGenerate() {
    ZandrelCommandCapability command;
    command.id = "sample.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--model"},
        {.flag = "--edit", .kind = Kind::file},
        {.flag = "--quiet", .kind = Kind::boolean},
        {.flag = "--steps",
         .kind = Kind::integer,
         .familyRules = {{.family = "flux", .values = Words{"4"}},
                         {.family = "qwen",
                          .range = ZandrelCapabilityRange{.min = 1, .max = 50},
                          .severity = Severity::warning}}},
        {.flag = "--guidance",
         .kind = Kind::number,
         .familyRules = {{.family = "flux", .values = Words{"0"}}}},
    };
    command.routing = ZandrelCapabilityRouting{
        .modelFlags = {"--model"},
        .defaultModels = {{.whenAny = {Condition("--edit")}, .models = {"org/qwen"}, .family = "qwen"},
                          {.models = {"org/flux"}}},
        .families = {{.id = "flux",
                      .title = "FLUX",
                      .models = {"org/flux"},
                      .selectors = {Condition::whenAbsent("--edit")}},
                     {.id = "qwen",
                      .title = "Qwen Image",
                      .models = {"org/qwen"},
                      .selectors = {Condition("--edit")}}},
        .excludedModels = {{.id = "org/old", .reason = "Use org/flux instead.", .severity = Severity::error}},
    };
    return command;
}

ZandrelCommandCapability unroutedReconstruct() {
    ZandrelCommandCapability command;
    command.id = "sample.reconstruct";
    command.command = {"image", "reconstruct-3d"};
    command.arguments = {{.name = "image"}};
    command.options = {{.flag = "--model"}};
    return command;
}

const ZandrelCapabilityDocument& document() {
    static const ZandrelCapabilityDocument doc{.schemaVersion = 1,
                                               .commands = {routedGenerate(), unroutedReconstruct()}};
    return doc;
}

Words line(Words words) {
    words.insert(words.begin(), "/usr/bin/pelio");
    return words;
}

CLICapabilityGate::Rejection rejectionOf(const Words& arguments) {
    try {
        CLICapabilityGate::pass(arguments, document());
    } catch (const CLICapabilityGate::Rejection& rejection) {
        return rejection;
    }
    ADD_FAILURE() << "not rejected: " << testing::PrintToString(arguments);
    return CLICapabilityGate::Rejection({});
}

TEST(CLICapabilityGatePass, RejectsWithEveryViolationInOrderJoinedByLineFeeds) {
    const auto rejection =
        rejectionOf(line({"image", "generate", "--model", "org/flux", "--steps", "8", "--guidance", "3"}));
    ASSERT_EQ(rejection.messages().size(), 2u);
    const auto evaluation = CLICapabilityGate::evaluate(
        {"image", "generate", "--model", "org/flux", "--steps", "8", "--guidance", "3"}, document());
    ASSERT_TRUE(evaluation);
    EXPECT_EQ(rejection.messages(), evaluation->second.violations);
    EXPECT_EQ(std::string(rejection.what()), rejection.messages()[0] + "\n" + rejection.messages()[1]);

    EXPECT_EQ(rejectionOf(line({"image", "generate", "--model", "org/old"})).messages(),
              Words{"org/old can't run image generate: Use org/flux instead."});
    // Quiet silences warnings, never rejections.
    EXPECT_EQ(rejectionOf(line({"image", "generate", "--model", "org/old", "--quiet"})).messages().size(),
              1u);
}

TEST(CLICapabilityGatePass, WarningsBecomeStandardErrorLinesUnlessQuiet) {
    const auto loud =
        CLICapabilityGate::pass(line({"image", "generate", "--edit", "a.png", "--steps", "80"}), document());
    ASSERT_EQ(loud.warnings.size(), 1u);
    EXPECT_EQ(loud.stderrLines, Words{"Warning: " + loud.warnings[0] + "\n"});

    const auto quiet = CLICapabilityGate::pass(
        line({"image", "generate", "--quiet", "--edit", "a.png", "--steps", "80"}), document());
    EXPECT_EQ(quiet.warnings, loud.warnings);
    EXPECT_TRUE(quiet.stderrLines.empty());

    // "-q" is the environment gate's spelling only; the gate asks the command line for "--quiet".
    const auto shortQuiet = CLICapabilityGate::pass(
        line({"image", "generate", "-q", "--edit", "a.png", "--steps", "80"}), document());
    EXPECT_EQ(shortQuiet, loud);

    EXPECT_EQ(CLICapabilityGate::pass(line({"image", "generate", "--steps", "4"}), document()),
              CLICapabilityGate::Pass{});
}

TEST(CLICapabilityGatePass, GivesAnEmptyPassWhenNothingIsChecked) {
    const Words cases[] = {
        {},
        {"/usr/bin/pelio"},
        line({"unknown", "command"}),
        line({"image", "generate", "--model", "org/old", "--help"}),
        line({"image", "generate", "--model", "org/old", "--help=all"}),
        line({"image", "generate", "--model", "org/old", "-vh"}),
        line({"image", "reconstruct-3d", "photo.png", "--model", "org/old", "--anything"}),
        line({"vision", "image-to-3d", "photo.png", "--model", "org/old"}),
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(CLICapabilityGate::pass(arguments, document()), CLICapabilityGate::Pass{})
            << testing::PrintToString(arguments);
    }
    // After "--" a help flag is the command's word, so the gate still applies.
    EXPECT_EQ(
        rejectionOf(line({"image", "generate", "--model", "org/old", "--", "--help"})).messages().size(), 1u);
}

TEST(CLICapabilityGatePass, RootOptionIsRemovedBeforeTheLookup) {
    const Words cases[] = {
        line({"--models-root", "/tmp/models", "image", "generate", "--model", "org/old"}),
        line({"--models-root=/tmp/models", "image", "generate", "--model", "org/old"}),
        line({"image", "generate", "--models-root", "/tmp/models", "--model", "org/old"}),
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(rejectionOf(arguments).messages().size(), 1u) << testing::PrintToString(arguments);
    }
}

TEST(CLICapabilityGateInvocation, AppliesAliasesAndKeepsWordsAfterTheSeparator) {
    const auto alias = CLICapabilityGate::invocation({"vision", "image-to-3d", "photo.png"}, document());
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->first.id, "sample.reconstruct");
    EXPECT_EQ(alias->second.positionals, Words{"photo.png"});

    const auto separated = CLICapabilityGate::invocation(
        {"--models-root", "/m", "image", "reconstruct-3d", "--", "--models-root", "/n"}, document());
    ASSERT_TRUE(separated);
    EXPECT_EQ(separated->first.id, "sample.reconstruct");
    EXPECT_EQ(separated->second.positionals, (Words{"--models-root", "/n"}));

    EXPECT_FALSE(CLICapabilityGate::invocation({"vision", "image-to-3d-unknown"}, document()));
    EXPECT_FALSE(CLICapabilityGate::invocation({"--models-root", "/m"}, document()));
}

TEST(CLICapabilityGateEvaluate, ReportsCommandsWithoutRoutingToo) {
    const auto evaluation = CLICapabilityGate::evaluate({"image", "reconstruct-3d", "photo.png"}, document());
    ASSERT_TRUE(evaluation);
    EXPECT_EQ(evaluation->first.id, "sample.reconstruct");
    EXPECT_EQ(evaluation->second.source, ZandrelFamilyResolutionReport::Source::unrouted);
    EXPECT_TRUE(evaluation->second.violations.empty());

    const auto routed = CLICapabilityGate::evaluate({"image", "generate", "--edit", "a.png"}, document());
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->second.family, "qwen");
    EXPECT_FALSE(CLICapabilityGate::evaluate({"nothing"}, document()));
}

}  // namespace
}  // namespace zandrel
