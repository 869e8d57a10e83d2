#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/DeclarativeAction.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

DeclarativeAction minimalAction() {
    return {.id = "open-model-store",
            .label = "Open model store",
            .kind = DeclarativeActionKind::none,
            .style = DeclarativeActionStyle::link};
}

DeclarativeAction chooseDataset() {
    const DeclarativeCommand command{.argv = {"zandrel", "image", "train", "--data", "/data/cats"},
                                     .cwd = "/work",
                                     .commandPath = {"image", "train"}};
    DeclarativeActionCandidate candidate{
        .id = "cats",
        .label = "cats",
        .value = "/data/cats",
        .path = "/data/cats",
        .status = "ready",
        .description = "12 usable pair(s)",
        .command = command,
        .patches = {{.op = DeclarativePatchOperation::replace, .path = "request.data", .value = "/data/cats"},
                    {.op = DeclarativePatchOperation::replace,
                     .path = "run_plan.arguments.data",
                     .value = "/data/cats"}}};
    DeclarativeActionCandidate other = candidate;
    other.id = "dogs";
    other.value = "/data/dogs";
    other.path.reset();
    other.command.reset();
    return {.id = "choose-dataset",
            .label = "Choose dataset",
            .kind = DeclarativeActionKind::select,
            .style = DeclarativeActionStyle::primary,
            .enabled = false,
            .disabledReason = "Resolve hard blockers first.",
            .candidates = {candidate, other},
            .requirements = {"preflight.passed"},
            .confirmation = "Really?",
            .destructive = true};
}

TEST(DeclarativeAction, MinimalActionWritesOnlyRequiredKeysWithEmptyLists) {
    const auto json = minimalAction().toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "kind", "style", "enabled", "candidates",
                                              "requires", "destructive", "secrets_masked"}));
    EXPECT_EQ(json["candidates"], nlohmann::ordered_json::array());
    EXPECT_EQ(json["requires"], nlohmann::ordered_json::array());
    EXPECT_EQ(json["secrets_masked"], true);
    EXPECT_EQ(json["destructive"], false);
    EXPECT_EQ(json["kind"], "none");
    EXPECT_EQ(json["style"], "link");
}

TEST(DeclarativeAction, FullActionRoundTripsAndKeepsItsJsonSpelling) {
    const auto action = chooseDataset();
    const auto json = action.toJson();
    EXPECT_EQ(json["disabled_reason"], "Resolve hard blockers first.");
    EXPECT_EQ(json["candidates"][0]["command"]["command_path"], nlohmann::ordered_json({"image", "train"}));
    EXPECT_EQ(json["candidates"][0]["patches"][1]["op"], "replace");
    EXPECT_FALSE(json["candidates"][1].contains("path"));
    EXPECT_EQ(json["candidates"][1]["patches"].size(), 2u);
    EXPECT_EQ(DeclarativeAction::fromJson(nlohmann::json::parse(json.dump())), action);

    DeclarativeAction reordered = action;
    std::swap(reordered.candidates[0], reordered.candidates[1]);
    EXPECT_NE(reordered, action);
}

TEST(DeclarativeAction, EveryKindAndStyleUsesItsText) {
    const std::vector<std::pair<DeclarativeActionKind, std::string>> kinds = {
        {DeclarativeActionKind::command, "command"},
        {DeclarativeActionKind::openFile, "open_file"},
        {DeclarativeActionKind::revealFile, "reveal_file"},
        {DeclarativeActionKind::openDirectory, "open_directory"},
        {DeclarativeActionKind::openURL, "open_url"},
        {DeclarativeActionKind::copyText, "copy_text"},
        {DeclarativeActionKind::select, "select"},
        {DeclarativeActionKind::none, "none"}};
    for (const auto& [kind, text] : kinds) {
        auto action = minimalAction();
        action.kind = kind;
        auto json = nlohmann::json::parse(action.toJson().dump());
        EXPECT_EQ(json["kind"], text);
        EXPECT_EQ(DeclarativeAction::fromJson(json).kind, kind);
    }
    const std::vector<std::pair<DeclarativeActionStyle, std::string>> styles = {
        {DeclarativeActionStyle::primary, "primary"},
        {DeclarativeActionStyle::secondary, "secondary"},
        {DeclarativeActionStyle::danger, "danger"},
        {DeclarativeActionStyle::link, "link"}};
    for (const auto& [style, text] : styles) {
        auto action = minimalAction();
        action.style = style;
        EXPECT_EQ(action.toJson()["style"], text);
    }
}

TEST(DeclarativeAction, ReadingAcceptsMissingOptionalsAndRefusesBadRequiredMembers) {
    const auto valid = nlohmann::json::parse(minimalAction().toJson().dump());
    EXPECT_FALSE(DeclarativeAction::fromJson(valid).url.has_value());

    const std::vector<std::pair<std::string, nlohmann::json>> broken = {
        {"requires", nullptr},        // removed below
        {"secrets_masked", nullptr},  // removed below
        {"kind", "openFile"},
        {"style", "Primary"},
        {"enabled", "yes"},
        {"candidates", {{{"id", "a"}, {"label", "a"}, {"value", "a"}}}},  // candidate without patches
    };
    for (const auto& [key, value] : broken) {
        auto document = valid;
        if (value.is_null()) {
            document.erase(key);
        } else {
            document[key] = value;
        }
        EXPECT_THROW(DeclarativeAction::fromJson(document), JsonDecodingError) << key;
    }
}

TEST(DeclarativeAction, PatchOperationOtherThanReplaceFailsToRead) {
    const nlohmann::json patch = {{"op", "add"}, {"path", "request.data"}, {"value", "/x"}};
    EXPECT_THROW(DeclarativePatch::fromJson(patch), JsonDecodingError);
    const nlohmann::json command = {{"argv", {"zandrel"}}, {"cwd", "/"}};
    EXPECT_THROW(DeclarativeCommand::fromJson(command), JsonDecodingError);
}

}  // namespace
}  // namespace zandrel
