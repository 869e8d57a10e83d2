// `pelio config`, run as a user runs it, against a data folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "support/FileInspection.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

class ConfigCommandProcess : public testing::Test {
protected:
    BoundedProcessRunner::RunResult pelio(std::vector<std::string> arguments, EnvironmentMap extra = {}) {
        extra["XDG_DATA_HOME"] = (home.path() / "data").string();
        arguments.insert(arguments.begin(), "config");
        return runPelio(arguments, home.path(), std::move(extra));
    }

    std::filesystem::path configFile() const { return home.path() / "data" / "zandrel" / "config.json"; }

    TemporaryFolder home;
};

TEST_F(ConfigCommandProcess, SetGetListUnsetRoundTripWithTheTokenMasked) {
    auto set = pelio({"set", "hf-token", "hf_abcdefgh1234"});
    ASSERT_EQ(set.terminationStatus, 0) << set.standardError.text;
    EXPECT_EQ(set.standardOutput.text, "Set hf-token = hf_a…1234\nSaved to " + configFile().string() + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(configFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(pelio({"get", "hf-token"}).standardOutput.text, "hf_a…1234\n");
    EXPECT_EQ(pelio({"get", "hf-token", "--reveal"}).standardOutput.text, "hf_abcdefgh1234\n");
    EXPECT_EQ(pelio({"set", "hf-endpoint", "https://hub.example.org"}).terminationStatus, 0);
    EXPECT_EQ(pelio({"list"}).standardOutput.text,
              "config: " + configFile().string() +
                  "\n  hf-token = hf_a…1234\n  hf-endpoint = https://hub.example.org\n");
    EXPECT_EQ(pelio({"unset", "hf-token"}).standardOutput.text, "Unset hf-token\n");
    const auto unsetGet = pelio({"get", "hf-token"});
    EXPECT_EQ(unsetGet.terminationStatus, 0);
    EXPECT_EQ(unsetGet.standardOutput.text, "hf-token is not set.\n");
    EXPECT_EQ(pelio({"path"}).standardOutput.text, configFile().string() + "\n");
}

TEST_F(ConfigCommandProcess, RejectedCommandLinesExit64AndWriteNothing) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"set", "HF-TOKEN", "x"},
         "Error: Unknown config key 'HF-TOKEN'. Valid keys: hf-token, hf-endpoint.\n"},
        {{"set", "hf-token", "abc", "--from-env", "TOKEN"}, "Error: Pass a value or --from-env, not both.\n"},
        {{"set", "hf-token"}, "Error: Pass a value or --from-env.\n"},
        {{"set", "hf-token", "--from-env", "ZANDREL_UNSET_FOR_TEST"},
         "Error: Environment variable ZANDREL_UNSET_FOR_TEST is empty or unset.\n"},
        {{"set", "hf-endpoint", "http://hub.example.org"}, "Error: Refusing hub endpoint"},
    };
    for (const auto& [arguments, errorStart] : cases) {
        const auto result = pelio(arguments, {{"TOKEN", "from-variable"}});
        EXPECT_EQ(result.terminationStatus, 64) << testing::PrintToString(arguments);
        EXPECT_EQ(result.standardError.text.rfind(errorStart, 0), 0u) << result.standardError.text;
        EXPECT_NE(result.standardError.text.find("Usage: zandrel config"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(configFile()));
}

TEST_F(ConfigCommandProcess, ValueFromTheEnvironmentAndShortTokensAsBullets) {
    const auto fromEnvironment =
        pelio({"set", "hf-token", " ", "--from-env", "TOKEN"}, {{"TOKEN", "abcdef"}});
    EXPECT_EQ(fromEnvironment.terminationStatus, 0) << fromEnvironment.standardError.text;
    EXPECT_EQ(fromEnvironment.standardOutput.text.rfind("Set hf-token = ••••••\n", 0), 0u);
    EXPECT_EQ(pelio({"set", "hf-token", "abc"}).standardOutput.text.rfind("Set hf-token = ••••\n", 0), 0u);
}

TEST_F(ConfigCommandProcess, BrokenFileIsReportedAndKeptWithoutShowingTheToken) {
    std::filesystem::create_directories(configFile().parent_path());
    const std::vector<std::string> brokenFiles = {
        "{\"hf_token\": \"hf_keep_me_please\"",
        "{\"hf_token\": hf_keep_me_please}",
        "{\"hf_token\": \"hf_keep_me_please\",}",
    };
    for (const auto& broken : brokenFiles) {
        std::ofstream(configFile(), std::ios::trunc) << broken;
        const auto result = pelio({"set", "hf-endpoint", "https://hub.example.org"});
        EXPECT_EQ(result.terminationStatus, 1);
        EXPECT_EQ(result.standardError.text.rfind("Error: " + configFile().string() + " is not a valid", 0),
                  0u)
            << result.standardError.text;
        EXPECT_EQ(result.standardError.text.find("keep_me"), std::string::npos) << result.standardError.text;
        EXPECT_EQ(fileContents(configFile()), broken);
    }
}

TEST_F(ConfigCommandProcess, AFolderInPlaceOfTheFileIsReportedClearly) {
    std::filesystem::create_directories(configFile());
    const auto list = pelio({"list"});
    EXPECT_EQ(list.terminationStatus, 0) << list.standardError.text;
    EXPECT_EQ(list.standardOutput.text,
              "config: " + configFile().string() + "\n  hf-token = (unset)\n  hf-endpoint = (unset)\n");
    const auto set = pelio({"set", "hf-token", "hf_abcdefgh1234"});
    EXPECT_EQ(set.terminationStatus, 1);
    EXPECT_EQ(set.standardError.text,
              "Error: " + configFile().string() +
                  " is not a regular file. Fix or remove it before changing settings.\n");
    EXPECT_TRUE(std::filesystem::is_directory(configFile()));
}

TEST_F(ConfigCommandProcess, AnOversizedValueIsRefusedWithoutBeingShown) {
    const std::string huge(64 * 1024, 'Q');
    for (const auto& result : {pelio({"set", "hf-token", huge}),
                               pelio({"set", "hf-token", "--from-env", "TOKEN"}, {{"TOKEN", huge}})}) {
        EXPECT_EQ(result.terminationStatus, 64);
        EXPECT_EQ(
            result.standardError.text.rfind("Error: The value for hf-token is longer than 4096 bytes.\n", 0),
            0u)
            << result.standardError.text.substr(0, 200);
        EXPECT_EQ(result.standardError.text.find("QQQQ"), std::string::npos);
        EXPECT_EQ(result.standardOutput.text, "");
    }
    EXPECT_FALSE(std::filesystem::exists(configFile()));
}

// Two editors at once used to read the same old file and each write back only its own key.
TEST_F(ConfigCommandProcess, ParallelSetsOfBothKeysKeepBoth) {
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        const std::string token = "hf_round_token_" + std::to_string(round);
        const std::string endpoint = "https://hub" + std::to_string(round) + ".example.org";
        auto tokenRun = std::async(std::launch::async, [&] { return pelio({"set", "hf-token", token}); });
        auto endpointRun = std::async(std::launch::async, [&] {
            return pelio({"set", "hf-endpoint", endpoint});
        });
        const auto tokenResult = tokenRun.get();
        const auto endpointResult = endpointRun.get();
        ASSERT_EQ(tokenResult.terminationStatus, 0) << tokenResult.standardError.text;
        ASSERT_EQ(endpointResult.terminationStatus, 0) << endpointResult.standardError.text;
        const auto revealed = pelio({"get", "hf-token", "--reveal"});
        EXPECT_EQ(revealed.standardOutput.text, token + "\n") << "round " << round;
        EXPECT_EQ(pelio({"get", "hf-endpoint"}).standardOutput.text, endpoint + "\n") << "round " << round;
        // Both keys are cleared again so that the next round starts from an empty file.
        auto unsetToken = std::async(std::launch::async, [&] { return pelio({"unset", "hf-token"}); });
        auto unsetEndpoint = std::async(std::launch::async, [&] { return pelio({"unset", "hf-endpoint"}); });
        EXPECT_EQ(unsetToken.get().terminationStatus, 0);
        EXPECT_EQ(unsetEndpoint.get().terminationStatus, 0);
        EXPECT_EQ(pelio({"list"}).standardOutput.text,
                  "config: " + configFile().string() + "\n  hf-token = (unset)\n  hf-endpoint = (unset)\n")
            << "round " << round;
    }
}

}  // namespace
}  // namespace zandrel
