#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/ZandrelCapabilityCatalog.hpp"

namespace zandrel {
namespace {

using Strings = std::vector<std::string>;

ZandrelCommandCapability commandRecord(std::string id, Strings path) {
    ZandrelCommandCapability command;
    command.id = std::move(id);
    command.command = std::move(path);
    return command;
}

ZandrelCapabilityDocument testDocument() {
    return {
        .schemaVersion = 1,
        .commands = {commandRecord("text", {"text"}), commandRecord("text.chat", {"text", "chat"}),
                     commandRecord("text.chat.copy", {"text", "chat"}),
                     commandRecord("image", {"image", "make"}), commandRecord("image", {"image", "other"})}};
}

TEST(ZandrelCapabilityCatalog, PublishesSchemaVersionOne) {
    EXPECT_EQ(ZandrelCapabilityCatalog::document().schemaVersion, 1);
    EXPECT_EQ(&ZandrelCapabilityCatalog::document(), &ZandrelCapabilityCatalog::document());
}

TEST(ZandrelCapabilityCatalog, FindsTheFirstCommandWithTheExactId) {
    const ZandrelCapabilityDocument document = testDocument();
    ASSERT_TRUE(ZandrelCapabilityCatalog::command("image", document));
    EXPECT_EQ(ZandrelCapabilityCatalog::command("image", document)->command, (Strings{"image", "make"}));
    EXPECT_FALSE(ZandrelCapabilityCatalog::command("Text", document));
    EXPECT_FALSE(ZandrelCapabilityCatalog::command("", document));
    EXPECT_FALSE(ZandrelCapabilityCatalog::command("no.such.command"));
}

TEST(ZandrelCapabilityCatalog, MatchesTheLongestCommandPathOfTheLeadingWords) {
    struct Case {
        std::string name;
        Strings commandLine;
        std::optional<std::string> id;
        Strings arguments;
    };
    const std::vector<Case> cases{
        {"longer prefix wins", {"text", "chat"}, "text.chat", {}},
        {"shorter path alone", {"text"}, "text", {}},
        {"words after the path stay",
         {"text", "chat", "hello", "--seed", "1"},
         "text.chat",
         {"hello", "--seed", "1"}},
        {"an option ends the leading words", {"text", "--help", "chat"}, "text", {"--help", "chat"}},
        {"a lone dash ends the leading words", {"text", "-", "chat"}, "text", {"-", "chat"}},
        {"paths compare case-sensitively", {"Text", "chat"}, std::nullopt, {}},
        {"a leading option matches nothing", {"--verbose", "text"}, std::nullopt, {}},
        {"no words", {}, std::nullopt, {}},
        {"a partial path matches nothing", {"image"}, std::nullopt, {}},
    };
    const ZandrelCapabilityDocument document = testDocument();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto match = ZandrelCapabilityCatalog::capability(entry.commandLine, document);
        ASSERT_EQ(match.has_value(), entry.id.has_value());
        if (match) {
            EXPECT_EQ(match->capability.id, *entry.id);
            EXPECT_EQ(match->arguments, entry.arguments);
        }
    }
}

TEST(ZandrelCapabilityCatalog, AnEmptyPathMatchesEveryCommandLine) {
    const ZandrelCapabilityDocument document{
        .schemaVersion = 1, .commands = {commandRecord("root", {}), commandRecord("text", {"text"})}};
    const auto match = ZandrelCapabilityCatalog::capability({"--version"}, document);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->capability.id, "root");
    EXPECT_EQ(match->arguments, Strings{"--version"});
    EXPECT_EQ(ZandrelCapabilityCatalog::capability({"text", "x"}, document)->capability.id, "text");
}

// Holds for whatever records the catalog gains: each is reachable by its id and its path, and each was
// built by the command constructor.
TEST(ZandrelCapabilityCatalog, EveryCatalogCommandIsReachableAndPresented) {
    for (const auto& command : ZandrelCapabilityCatalog::document().commands) {
        SCOPED_TRACE(command.id);
        ASSERT_TRUE(ZandrelCapabilityCatalog::command(command.id));
        const auto match = ZandrelCapabilityCatalog::capability(command.command);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->capability.command, command.command);
        EXPECT_TRUE(match->arguments.empty());
        for (const auto& option : command.options) {
            EXPECT_TRUE(option.group && option.tier) << option.flag;
        }
    }
    EXPECT_FALSE(ZandrelCapabilityCatalog::capability({"--no-command"}));
}

}  // namespace
}  // namespace zandrel
