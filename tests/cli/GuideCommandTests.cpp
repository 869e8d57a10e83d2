#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/guide/CLIResourceBundle.hpp"
#include "cli/guide/GuideCommand.hpp"
#include "cli/guide/GuideListRow.hpp"
#include "cli/guide/GuideRegistry.hpp"
#include "cli/guide/ModelGuideRegistry.hpp"
#include "cli/support/CLIErrors.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

std::string validationMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValidationError& error) {
        return error.what();
    }
    return "(no validation error)";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST(GuideRegistry, CommandPathsMatchWholeNormalisedWordsInTableOrder) {
    ASSERT_EQ(GuideRegistry::all().size(), 57u);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"MUSIC", " Generate\n"}, "music-generate"},
        {{"world", "serve"}, "video-cosmos3"},
        {{"image", "reconstruct-3d"}, "vision-image-to-3d"},
        {{"speech", "profile", "create"}, "speech-profile"},
        {{"", "plugin", " "}, "plugin"},
        {{"music"}, ""},
        {{"music", "generate", "now"}, ""},
    };
    for (const auto& [words, expected] : cases) {
        const auto topic = GuideRegistry::topic(words);
        EXPECT_EQ(topic ? topic->topic : std::string(), expected) << testing::PrintToString(words);
    }
}

TEST(GuideCommand, UnknownTopicsAndUncoveredModelsAreValidationErrors) {
    EXPECT_EQ(validationMessage([] { GuideCommand::resolveEntry({"Music"}, std::nullopt); }),
              "Unknown guide topic: music\nRun `zandrel guide --list` to see available topics.");
    EXPECT_EQ(validationMessage([] {
                  GuideCommand::resolveEntry({" ", "\t"}, std::nullopt);
              }),
              "Unknown guide topic: \nRun `zandrel guide --list` to see available topics.");
    EXPECT_EQ(validationMessage([] {
                  GuideCommand::resolveEntry({"vision", "caption"}, "anything");
              }),
              "Model anything is not covered by guide vision-caption. Supported model IDs: none.");

    const std::string imageError = validationMessage([] {
        GuideCommand::resolveEntry({"image", "generate"}, "text-chat-gemma4");
    });
    const auto image = *GuideRegistry::topic({"image", "generate"});
    ASSERT_EQ(image.models.size(), 28u);
    std::string listed;
    for (const auto& model : image.models) {
        listed += (listed.empty() ? "" : ", ") + model;
    }
    EXPECT_EQ(imageError,
              "Model text-chat-gemma4 is not covered by guide image-generate. Supported model IDs: " +
                  listed + ".");

    EXPECT_EQ(GuideCommand::resolveEntry({"vision", "caption"}, "  \n").topic, "vision-caption");
}

TEST(GuideCommand, ModelFocusSelectsTheModelTextAndHeadsItWithTheModelAsTyped) {
    const auto topic = GuideCommand::resolveEntry({"music", "generate"}, "Music-YuE2");
    const std::string text = GuideCommand::render(topic, "Music-YuE2", false);
    EXPECT_EQ(text, "> Model focus: `Music-YuE2`\n\n" + GuideRegistry::resourceContent("handbook-yue2.md"));
    EXPECT_EQ(GuideCommand::render(topic, " ", false), GuideRegistry::resourceContent("music-generate.md"));
}

TEST(GuideCommand, JsonRecordsCarryCommandsModelsAndEscapedSlashes) {
    const auto topic = *GuideRegistry::topic({"music", "generate"});
    const std::string text = GuideCommand::render(topic, std::nullopt, true);
    const auto payload = nlohmann::json::parse(text);
    EXPECT_EQ(payload["commands"], nlohmann::json::array({"music generate"}));
    EXPECT_EQ(payload["topic"], "music-generate");
    EXPECT_EQ(payload["models"].size(), 9u);
    EXPECT_EQ(payload["content"], GuideRegistry::resourceContent("music-generate.md"));
    EXPECT_LT(text.find("\"commands\""), text.find("\"content\""));

    const GuideTopic handbook{"slashes", "A/B", {}, {}, "music-generate.md"};
    const std::string handbookText = GuideCommand::render(handbook, std::nullopt, true);
    EXPECT_NE(handbookText.find("\"A\\/B\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(handbookText)["commands"], nlohmann::json::array());

    const auto list = nlohmann::json::parse(GuideCommand::renderList(true));
    ASSERT_EQ(list.size(), 57u);
    EXPECT_EQ(list[13]["commands"].size(), 4u);
    EXPECT_FALSE(list[13].contains("content"));
}

TEST(GuideCommand, TextListPadsColumnsAndEndsWithTheReadHint) {
    const std::string text = GuideCommand::renderList(false);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 2u + 57u + 2u);
    EXPECT_TRUE(startsWith(lines[0], "Topic  "));
    EXPECT_EQ(lines[1].size(), lines[0].size());
    EXPECT_EQ(lines[1].find_first_not_of('-'), std::string::npos);
    EXPECT_EQ(lines[0].find("Command"), lines[2].find("audio edit"));
    EXPECT_EQ(lines[59], "");
    EXPECT_EQ(lines[60], "Read one with: zandrel guide <command path>");

    const std::vector<GuideListRow> rows = {{"ab", "c", "-", "T"}};
    const GuideListWidths widths(rows);
    EXPECT_EQ(rows[0].render(widths), "ab     c        -       T");
}

TEST(GuideCommand, MarkdownTableTakesDescriptionsFromPurposeSections) {
    const std::string table = GuideCommand::renderListMarkdown();
    EXPECT_TRUE(startsWith(
        table, "| Topic | Command | Models | Title | Description |\n| --- | --- | --- | --- | --- |\n"));
    EXPECT_NE(table.find(
                  "| vision-caption | `vision caption` | - | Vision Caption | Describe an image in words. |"),
              std::string::npos);
    EXPECT_NE(table.find("| audio-edit | `audio edit` | audio-auk-base<br>audio-auk-flash |"),
              std::string::npos);
    EXPECT_NE(table.back(), '\n');

    const std::vector<std::pair<std::string, std::string>> purposes = {
        {"# T\n\n## Purpose\n\n  \t Explains things.  \nmore\n", "Explains things."},
        {"## PURPOSE of this\nfirst\n", "first"},
        {"## Purpose\n## Usage\ntext\n", ""},
        {"# T\nno section\n", ""},
        {"## Purpose\n\n", ""},
    };
    for (const auto& [text, expected] : purposes) {
        EXPECT_EQ(GuideRegistry::purposeLine(text), expected) << text;
    }
}

TEST(GuideCommand, MissingResourcesAreValidationErrorsAndEmptyDescriptions) {
    EXPECT_EQ(validationMessage([] { GuideRegistry::resourceContent("no-such-guide.md"); }),
              "Guide resource missing: no-such-guide.md");
    EXPECT_EQ(GuideRegistry::purposeSummary({"x", "X", {}, {}, "no-such-guide.md"}), "");
}

TEST(CLIResourceBundle, OpensTheFirstFolderThatExistsAndFindsFilesInIt) {
    const TemporaryFolder folder;
    const auto missing = folder.path() / "missing.bundle";
    EXPECT_FALSE(CLIResourceBundle::open(missing, missing));
    std::filesystem::create_directories(folder.path() / "Guides");
    std::ofstream(folder.path() / "Guides" / "a.md") << "A";
    std::ofstream(folder.path() / "README") << "R";
    const auto bundle = CLIResourceBundle::open(missing, folder.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->url("a", "md", "Guides"), folder.path() / "Guides" / "a.md");
    EXPECT_FALSE(bundle->url("a", "md"));
    EXPECT_EQ(bundle->url("README", ""), folder.path() / "README");
    EXPECT_FALSE(bundle->url("Guides", ""));
}

TEST(ModelGuideRegistry, ModelsSelectTheirHandbookAndUnknownModelsFail) {
    EXPECT_EQ(ModelGuideRegistry::guide(" Image-Klein-Max ").resourceName, "handbook-klein.md");
    EXPECT_EQ(validationMessage([] { ModelGuideRegistry::guide("Nope"); }),
              "No model guide for Nope. Run `zandrel guide --list-models`.");
    const auto list = nlohmann::json::parse(ModelGuideRegistry::renderList(true, true));
    EXPECT_EQ(list.size(), ModelGuideRegistry::all().size());
    EXPECT_TRUE(ModelGuideRegistry::renderList(false, false)
                    .ends_with("\n\nRead a guide with: zandrel guide --model image-klein-9b"));
}

class GuideCommandProcess : public testing::Test {
protected:
    BoundedProcessRunner::RunResult pelio(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "guide");
        return runPelio(arguments, home.path());
    }

    TemporaryFolder home;
};

TEST_F(GuideCommandProcess, PrintsTheListOrOneGuideAndRejectsUnknownTopics) {
    const auto list = pelio({});
    ASSERT_EQ(list.terminationStatus, 0) << list.standardError.text;
    EXPECT_EQ(list.standardOutput.text, GuideCommand::renderList(false) + "\n");
    EXPECT_EQ(pelio({"--json"}).standardOutput.text, GuideCommand::renderList(true) + "\n");
    EXPECT_EQ(pelio({"--list", "--markdown", "--json"}).standardOutput.text,
              GuideCommand::renderListMarkdown() + "\n");

    const auto guide = pelio({"music", "generate"});
    ASSERT_EQ(guide.terminationStatus, 0) << guide.standardError.text;
    EXPECT_EQ(guide.standardOutput.text, GuideRegistry::resourceContent("music-generate.md") + "\n");

    const auto handbook = pelio({"--model", "image-klein-max"});
    ASSERT_EQ(handbook.terminationStatus, 0) << handbook.standardError.text;
    EXPECT_TRUE(startsWith(handbook.standardOutput.text,
                           "> Model focus: `image-klein-max`\n\n# Klein image models\n"));

    const auto unknown = pelio({"music"});
    EXPECT_EQ(unknown.terminationStatus, 64);
    EXPECT_EQ(unknown.standardOutput.text, "");
    EXPECT_TRUE(startsWith(
        unknown.standardError.text,
        "Error: Unknown guide topic: music\nRun `zandrel guide --list` to see available topics.\n"))
        << unknown.standardError.text;

    const auto listModels = pelio({"--list-models", "--list", "--json"});
    ASSERT_EQ(listModels.terminationStatus, 0);
    EXPECT_EQ(listModels.standardOutput.text, ModelGuideRegistry::renderList(true, false) + "\n");
}

}  // namespace
}  // namespace zandrel
