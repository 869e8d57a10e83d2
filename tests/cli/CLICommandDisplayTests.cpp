#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "catalog/ManagedModelCatalog.hpp"
#include "cli/support/CLICommandDisplay.hpp"

namespace zandrel {
namespace {

TEST(CLICommandDisplay, ExecutableShowsTheInstalledNameOutsideBuildTrees) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/local/bin/zandrel", "zandrel"},
        {"pelio", "zandrel"},
        {"", "zandrel"},
        {"/work/build/bin/pelio", "zandrel"},
        {"tools/x.build/zandrel", "zandrel"},
        {".build/debug/zandrel", ".build/debug/zandrel"},
        {"repo/.build/release/zandrel", "repo/.build/release/zandrel"},
        {"/home/dev/repo/.build/debug/zandrel", "scripts/run"},
    };
    for (const auto& [invokedAs, expected] : cases) {
        EXPECT_EQ(CLICommandDisplay::executable(invokedAs), expected) << invokedAs;
    }
}

TEST(CLICommandDisplay, ModelPullCommandAsksForTheLicenceOnlyWhenTermsApply) {
    const auto& specs = ManagedModelCatalog::allSpecs();
    const auto restricted = std::find_if(
        specs.begin(), specs.end(), [](const auto& spec) { return spec.usageRestriction().has_value(); });
    const auto free = std::find_if(specs.begin(), specs.end(),
                                   [](const auto& spec) { return !spec.usageRestriction().has_value(); });
    ASSERT_NE(restricted, specs.end());
    ASSERT_NE(free, specs.end());

    EXPECT_EQ(CLICommandDisplay::modelPullCommand(restricted->id(), std::nullopt),
              "zandrel model pull " + restricted->id() + " --accept-model-license");
    EXPECT_EQ(CLICommandDisplay::modelPullCommand(free->id(), ".build/debug/zandrel"),
              ".build/debug/zandrel model pull " + free->id());
    EXPECT_EQ(CLICommandDisplay::modelPullCommand("org/not-in-the-catalog", "/usr/bin/pelio"),
              "zandrel model pull org/not-in-the-catalog");
    // This test binary lives in no ".build" tree.
    EXPECT_EQ(CLICommandDisplay::modelPullCommand("org/not-in-the-catalog"),
              "zandrel model pull org/not-in-the-catalog");
}

}  // namespace
}  // namespace zandrel
