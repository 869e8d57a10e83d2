#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/CurrentExecutable.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

TEST(CurrentExecutable, PathIsTheRunningProgram) {
    const fs::path path = CurrentExecutable::path();

    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(fs::equivalent(path, fs::path(ZANDREL_BINARY_DIR) / "zandrel_platform_tests"));
    EXPECT_EQ(CurrentExecutable::imagePath(), path);
}

TEST(CurrentExecutable, FallsBackToTheFirstArgument) {
    TemporaryFolder folder;
    const fs::path tool = folder.path() / "zandrel-probe-tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    // Only the test's folder is searched, so nothing installed on this machine can answer.
    const ScopedEnvironmentVariable searchPath("PATH", folder.path().string());
    const fs::path workingFolder = fs::current_path();

    struct Case {
        std::string name;
        std::optional<fs::path> platformPath;
        std::optional<std::string> firstArgument;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"platform answer", fs::path("/opt/elsewhere/zandrel"), "zandrel-probe-tool",
         "/opt/elsewhere/zandrel"},
        {"absolute argument", std::nullopt, "/opt/zandrel/bin/zandrel", "/opt/zandrel/bin/zandrel"},
        {"found on the search path", std::nullopt, "zandrel-probe-tool", tool},
        {"not on the search path", std::nullopt, "bin/zandrel-missing",
         workingFolder / "bin/zandrel-missing"},
        {"no argument", std::nullopt, std::nullopt, workingFolder / "zandrel"},
        {"empty argument", std::nullopt, "", workingFolder / "zandrel"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CurrentExecutable::locate(testCase.platformPath, testCase.firstArgument),
                  testCase.expected);
    }
}

}  // namespace
}  // namespace zandrel
