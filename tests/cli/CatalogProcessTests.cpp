// The `catalog` group and the commands it describes, run as the built program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "contract/ZandrelCapabilityCatalog.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kPassAfterTerminator =
    "Error: Pass the command line after `--`, for example: catalog resolve -- music analyze song.wav\n";

class CatalogProcess : public testing::Test {
protected:
    BoundedProcessRunner::RunResult pelio(const Strings& arguments) {
        return runPelio(arguments, home.path(), {{"XDG_DATA_HOME", (home.path() / "data").string()}});
    }

    // The output of a run that must succeed without a word on standard error.
    std::string output(const Strings& arguments) {
        const auto result = pelio(arguments);
        EXPECT_EQ(result.terminationStatus, 0)
            << testing::PrintToString(arguments) << result.standardError.text;
        EXPECT_EQ(result.standardError.text, "") << testing::PrintToString(arguments);
        return result.standardOutput.text;
    }

    TemporaryFolder home;
};

TEST_F(CatalogProcess, ShowListsTheEntriesInDocumentOrder) {
    const std::string listing = output({"catalog", "show"});
    EXPECT_EQ(listing,
              "guide\tOffline guides\n"
              "catalog.resolve\tResolve a command's runtime\n"
              "config.set\tSet configuration\n"
              "config.get\tRead configuration\n"
              "config.unset\tUnset configuration\n"
              "config.list\tList configuration\n"
              "config.path\tConfiguration path\n");
    EXPECT_EQ(output({"catalog"}), listing);
}

TEST_F(CatalogProcess, GroupAloneTakesTheArgumentsOfShow) {
    const std::string document = output({"catalog", "--json"});
    EXPECT_EQ(document, output({"catalog", "show", "--json"}));
    EXPECT_EQ(ZandrelCapabilityDocument::decoded(document), ZandrelCapabilityCatalog::document());
    EXPECT_EQ(output({"catalog", "config.get"}), output({"catalog", "show", "config.get"}));
    EXPECT_EQ(output({"catalog", "config.get", "--json"}),
              output({"catalog", "show", "config.get", "--json"}));
}

TEST_F(CatalogProcess, ShowsOneEntryAsJson) {
    const auto list = nlohmann::json::parse(output({"catalog", "show", "config.list", "--json"}));
    EXPECT_EQ(list["arguments"], nlohmann::json::array());
    EXPECT_EQ(list["options"], nlohmann::json::array());
    EXPECT_EQ(list["output"]["kind"], "text");
    EXPECT_FALSE(list.contains("routing"));

    const auto set = nlohmann::json::parse(output({"catalog", "show", "config.set", "--json"}));
    ASSERT_EQ(set["arguments"].size(), 2u);
    EXPECT_EQ(set["arguments"][0]["name"], "key");
    EXPECT_EQ(set["arguments"][0]["required"], true);
    EXPECT_EQ(set["arguments"][1]["name"], "value");
    EXPECT_EQ(set["arguments"][1]["required"], false);
    ASSERT_EQ(set["options"].size(), 1u);
    EXPECT_EQ(set["options"][0]["flag"], "--from-env");
    EXPECT_EQ(set["options"][0]["label"], "Environment variable");

    EXPECT_EQ(output({"catalog", "show", "config.set"}),
              "config.set: Set configuration\n"
              "Persist a supported configuration value, including a secret-safe environment source.\n"
              "command: config set\n"
              "  --from-env \u2014 Environment variable\n");
}

TEST_F(CatalogProcess, ResolveTakesOnlyTheWordsAfterTheTerminator) {
    EXPECT_EQ(output({"catalog", "resolve", "--", "config", "set", "hf-token", "x"}),
              "capability: config.set\nsource: unrouted\n");
    const auto report = nlohmann::json::parse(
        output({"catalog", "resolve", "--json", "--", "config", "set", "hf-token", "x"}));
    EXPECT_EQ(report, nlohmann::json::parse(R"({"capability": "config.set", "source": "unrouted",
                                                "violations": [], "warnings": []})"));
    // A command line that itself holds a terminator keeps it.
    EXPECT_EQ(output({"catalog", "resolve", "--", "catalog", "resolve", "--", "guide"}),
              "capability: catalog.resolve\nsource: unrouted\n");

    const std::vector<Strings> refused = {
        {"catalog", "resolve", "config", "set", "x"},
        {"catalog", "resolve", "--json", "config", "set", "x"},
        {"catalog", "resolve", "config", "--", "set"},
        {"catalog", "resolve", "--"},
        {"catalog", "resolve"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = pelio(arguments);
        EXPECT_EQ(result.terminationStatus, 64);
        EXPECT_EQ(result.standardOutput.text, "");
        EXPECT_EQ(result.standardError.text.rfind(kPassAfterTerminator, 0), 0u) << result.standardError.text;
    }
}

// Their entries have no routing, so the gate finds them and lets their own parsers judge the words.
TEST_F(CatalogProcess, DescribedCommandsWithoutRoutingStillRun) {
    EXPECT_NE(output({"config", "set", "hf-token", "x"}).find("hf-token"), std::string::npos);
    EXPECT_EQ(output({"config", "get", "hf-token", "--reveal"}), "x\n");
    EXPECT_NE(output({"config", "list"}).find("hf-token"), std::string::npos);
    EXPECT_EQ(output({"config", "unset", "hf-token"}), "Unset hf-token\n");
    EXPECT_NE(output({"config", "path"}), "");
    EXPECT_NE(output({"guide", "--list"}), "");
    EXPECT_NE(output({"catalog", "show"}), "");
}

}  // namespace
}  // namespace zandrel
