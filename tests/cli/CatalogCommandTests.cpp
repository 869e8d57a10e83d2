#include <gtest/gtest.h>

#include <filesystem>

#include "cli/catalog/CatalogCommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "contract/ZandrelCapabilityCatalog.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

ZandrelCapabilityDocument smallDocument() {
    ZandrelCommandCapability chat;
    chat.id = "text.chat";
    chat.command = {"text", "chat"};
    chat.title = "Chat";
    chat.summary = "Chat with a local model.";
    ZandrelCapabilityOption thinking;
    thinking.flag = "--thinking";
    thinking.label = "Thinking mode";
    thinking.choices = {"on", "off", "auto"};
    ZandrelCapabilityOption prompt;
    prompt.flag = "--prompt";
    prompt.label = "Prompt text";
    chat.options = {thinking, prompt};
    ZandrelCommandCapability video = chat;
    video.id = "video.generate";
    video.command = {"video", "generate"};
    video.title = "Video";
    video.options = {};
    return {.schemaVersion = 1, .commands = {chat, video}};
}

std::string validationMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValidationError& error) {
        return error.what();
    }
    return "(no validation error)";
}

TEST(CatalogCommand, ShowListsTheDocumentOrOneCapability) {
    const auto document = smallDocument();
    EXPECT_EQ(CatalogCommand::showText(document, std::nullopt, false),
              "text.chat\tChat\nvideo.generate\tVideo\n");
    EXPECT_EQ(CatalogCommand::showText(document, "text.chat", false),
              "text.chat: Chat\nChat with a local model.\ncommand: text chat\n"
              "  --thinking [on|off|auto] \u2014 Thinking mode\n  --prompt \u2014 Prompt text\n");
    EXPECT_EQ(validationMessage([&] { CatalogCommand::showText(document, "TEXT.CHAT", false); }),
              "Unknown capability 'TEXT.CHAT'. Known ids: text.chat, video.generate");
    const auto json = CatalogCommand::showText(document, "video.generate", true);
    EXPECT_EQ(ZandrelCommandCapability::fromJson(nlohmann::json::parse(json)), document.commands[1]);
}

TEST(CatalogCommand, ResolvePrintsTheReportWithoutFailingOnViolations) {
    const ZandrelFamilyResolutionReport report{.capability = "music.analyze",
                                               .family = "acestep",
                                               .familyTitle = "ACE/Step",
                                               .model = "music-acestep",
                                               .source = ZandrelFamilyResolutionReport::Source::defaultModel,
                                               .violations = {"first", "second"}};
    const CatalogCommand::Evaluate evaluate = [&](const std::vector<std::string>&) { return report; };
    EXPECT_EQ(CatalogCommand::resolveText({"music", "analyze"}, evaluate, false),
              "capability: music.analyze\nfamily: acestep (ACE/Step)\nmodel: music-acestep\nsource: default\n"
              "error: first\nerror: second\n");
    const auto json = CatalogCommand::resolveText({"music", "analyze"}, evaluate, true);
    EXPECT_NE(json.find("\"ACE/Step\""), std::string::npos);
    EXPECT_LT(json.find("\"family\""), json.find("\"family_title\""));
    EXPECT_LT(json.find("\"family_title\""), json.find("\"model\""));

    auto bare = report;
    bare.familyTitle.reset();
    bare.model.reset();
    bare.violations.clear();
    bare.warnings = {"ignored --seed"};
    bare.source = ZandrelFamilyResolutionReport::Source::selector;
    const CatalogCommand::Evaluate evaluateBare = [&](const std::vector<std::string>&) { return bare; };
    EXPECT_EQ(CatalogCommand::resolveText({"music"}, evaluateBare, false),
              "capability: music.analyze\nfamily: acestep\nsource: selector\nwarning: ignored --seed\n");
}

TEST(CatalogCommand, ResolveRejectsEmptyAndUnknownCommandLines) {
    const CatalogCommand::Evaluate nothing = [](const std::vector<std::string>&) {
        return std::optional<ZandrelFamilyResolutionReport>{};
    };
    EXPECT_EQ(validationMessage([&] { CatalogCommand::resolveText({}, nothing, false); }),
              "Pass the command line after `--`, for example: catalog resolve -- music analyze song.wav");
    EXPECT_EQ(validationMessage([&] {
                  CatalogCommand::resolveText({"text", "nope"}, nothing, true);
              }),
              "`text nope` is not a command in the capability catalog.");
}

TEST(CatalogCommand, UnknownIdNamesEveryEntryOfTheProgramsDocument) {
    EXPECT_EQ(validationMessage(
                  [] { CatalogCommand::showText(ZandrelCapabilityCatalog::document(), "config", false); }),
              "Unknown capability 'config'. Known ids: guide, catalog.resolve, config.set, config.get, "
              "config.unset, config.list, config.path");
    EXPECT_EQ(
        CatalogCommand::showText(ZandrelCapabilityCatalog::document(), "guide", false),
        "guide: Offline guides\nList or read CLI-owned offline workflow guides.\ncommand: guide\n"
        "  --list \u2014 List topics\n  --list-models \u2014 List model guides\n  --model \u2014 Model\n"
        "  --json \u2014 JSON\n  --markdown \u2014 Markdown index\n");
}

TEST(CatalogCommandProcess, RealDocumentAndErrors) {
    TemporaryFolder home;
    const auto pelio = [&](const std::vector<std::string>& arguments) {
        return runPelio(arguments, home.path(), {{"XDG_DATA_HOME", (home.path() / "data").string()}});
    };
    const auto whole = pelio({"catalog", "show", "--json"});
    EXPECT_EQ(whole.terminationStatus, 0) << whole.standardError.text;
    EXPECT_EQ(ZandrelCapabilityDocument::decoded(whole.standardOutput.text).schemaVersion, 1);
    const std::vector<std::pair<std::vector<std::string>, std::string>> rejected = {
        {{"catalog", "show", "text.chat"}, "Error: Unknown capability 'text.chat'. Known ids: "},
        {{"catalog", "resolve"}, "Error: Pass the command line after `--`"},
        {{"catalog", "resolve", "--json", "--", "text", "chat"},
         "Error: `text chat` is not a command in the capability catalog.\n"},
    };
    for (const auto& [arguments, errorStart] : rejected) {
        const auto result = pelio(arguments);
        EXPECT_EQ(result.terminationStatus, 64) << testing::PrintToString(arguments);
        EXPECT_EQ(result.standardOutput.text, "");
        EXPECT_EQ(result.standardError.text.rfind(errorStart, 0), 0u) << result.standardError.text;
    }
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

TEST(CatalogCommandDefault, GroupAloneRunsShow) {
    TemporaryFolder home;
    const auto alone = runPelio({"catalog"}, home.path());
    const auto show = runPelio({"catalog", "show"}, home.path());
    EXPECT_EQ(alone.terminationStatus, 0);
    EXPECT_EQ(alone.standardOutput.text, show.standardOutput.text);
    EXPECT_EQ(alone.standardOutput.text.find("Usage:"), std::string::npos);
}

}  // namespace
}  // namespace zandrel
