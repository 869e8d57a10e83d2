// The built program, run as a child process the way a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

class PelioProcess : public testing::Test {
protected:
    BoundedProcessRunner::RunResult pelio(const std::vector<std::string>& arguments) {
        return runPelio(arguments, home.path());
    }

    bool homeIsEmpty() const { return std::filesystem::is_empty(home.path()); }

    TemporaryFolder home;
};

TEST_F(PelioProcess, VersionPrintsOnStandardOutputAndWritesNothing) {
    const auto result = pelio({"--version"});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardOutput.text, "0.80.1\n");
    EXPECT_EQ(result.standardError.text, "");
    EXPECT_TRUE(homeIsEmpty());
}

TEST_F(PelioProcess, HelpListsTheGroupsInOrderAndWritesNothing) {
    const auto result = pelio({"--help"});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardError.text, "");
    EXPECT_TRUE(homeIsEmpty());

    std::istringstream lines(result.standardOutput.text);
    std::string line;
    while (std::getline(lines, line) && line != "Subcommands:") {
    }
    std::vector<std::string> groups;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        groups.push_back(name);
    }
    const std::vector<std::string> expected = {
        "guide",   "catalog", "image", "text",   "speech",   "vision",     "geo",    "audio", "music",
        "sfx",     "video",   "world", "graph",  "executor", "relay",      "run",    "eval",  "model",
        "adapter", "status",  "gate",  "config", "api",      "open-webui", "plugin", "setup", "agent"};
    EXPECT_EQ(groups, expected);
}

TEST_F(PelioProcess, CommandLinesNotUnderstoodExit64WithUsageOnStandardError) {
    const std::vector<std::vector<std::string>> cases = {
        {"nowhere"}, {"--bogus"}, {"--models-root"}, {"text", "--bogus"}};
    for (const auto& arguments : cases) {
        const auto result = pelio(arguments);
        const std::string label = testing::PrintToString(arguments);
        EXPECT_EQ(result.terminationStatus, 64) << label;
        EXPECT_EQ(result.standardOutput.text, "") << label;
        EXPECT_EQ(result.standardError.text.rfind("Error: ", 0), 0u) << label << result.standardError.text;
        EXPECT_NE(result.standardError.text.find("Usage: zandrel"), std::string::npos) << label;
    }
    EXPECT_TRUE(homeIsEmpty());
}

TEST_F(PelioProcess, GroupWithoutCommandsShowsItsHelp) {
    const auto result = pelio({"--models-root", home.path() / "store", "speech"});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_NE(result.standardOutput.text.find("Synthesize, transcribe, diarize"), std::string::npos);
    EXPECT_NE(result.standardOutput.text.find("Usage: zandrel speech"), std::string::npos);
    EXPECT_EQ(result.standardError.text, "");
}

TEST(PelioBinary, DoesNotLinkATen) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = "/usr/bin/ldd";
    parameters.arguments = {builtPelio().string()};
    parameters.timeoutSeconds = 30;
    parameters.outputLimitBytes = 1 << 20;
    const auto result = BoundedProcessRunner::run(parameters);
    ASSERT_EQ(result.terminationStatus, 0) << result.standardError.text;
    EXPECT_EQ(result.standardOutput.text.find("libtorch"), std::string::npos) << result.standardOutput.text;
    EXPECT_EQ(result.standardOutput.text.find("libc10"), std::string::npos);
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

class PelioEnvironmentWarnings : public testing::Test {
protected:
    BoundedProcessRunner::RunResult pelio(const std::vector<std::string>& arguments, EnvironmentMap extra) {
        return runPelio(arguments, home.path(), std::move(extra));
    }

    TemporaryFolder home;
};

TEST_F(PelioEnvironmentWarnings, MisspeltVariableIsNamedWithItsSuggestionBeforeTheCommandOutput) {
    const auto result = pelio({"text"}, {{"ZANDREL_MODEL_DIR", "/x"}});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(
        result.standardError.text,
        "Warning: Unknown environment variable ZANDREL_MODEL_DIR (did you mean ZANDREL_MODELS_DIR?).\n");
    EXPECT_NE(result.standardOutput.text.find("Usage: zandrel text"), std::string::npos);
}

TEST_F(PelioEnvironmentWarnings, SecretValuesAreNeverPrinted) {
    const std::string secret = "sk-very-secret-value-1234";
    const auto result = pelio({"text"}, {{"ZANDREL_API_KEY", secret}, {"ZANDREL_API_KY", secret}});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardError.text,
              "Warning: Unknown environment variable ZANDREL_API_KY (did you mean ZANDREL_API_KEY?).\n");
    EXPECT_EQ(result.standardOutput.text.find(secret), std::string::npos);
}

TEST_F(PelioEnvironmentWarnings, QuietStatusAndHelpPrintNoEnvironmentWarnings) {
    const std::vector<std::vector<std::string>> silent = {{"text", "--help"}, {"status"}, {"--version"}};
    for (const auto& arguments : silent) {
        const auto result = pelio(arguments, {{"ZANDREL_ASR_DEBUG", "maybe"}});
        EXPECT_EQ(result.standardError.text, "") << testing::PrintToString(arguments);
    }
    const auto loud = pelio({"text"}, {{"ZANDREL_ASR_DEBUG", "maybe"}});
    EXPECT_EQ(loud.standardError.text,
              "Warning: Invalid value 'maybe' for ZANDREL_ASR_DEBUG: expected a boolean (0, 1, true, false, "
              "yes, no, "
              "on, off).\n");
}

TEST_F(PelioEnvironmentWarnings, ControlCharactersOfAValueReachTheTerminalEscaped) {
    // A title-setting sequence ended by a bell, then the one-byte control sequence introducer.
    const std::string value = std::string("\x1b]0;owned\x07") + "\u009b" + "2J";
    const auto result = pelio({"text"}, {{"ZANDREL_ASR_DEBUG", value}});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardError.text,
              "Warning: Invalid value '\u241b]0;owned\u2407\ufffd2J' for ZANDREL_ASR_DEBUG: "
              "expected a boolean (0, 1, true, false, yes, no, on, off).\n");
}

}  // namespace
}  // namespace zandrel
