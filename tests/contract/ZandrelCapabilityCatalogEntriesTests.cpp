#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contract/ZandrelCapabilityCatalog.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Catalog = ZandrelCapabilityCatalog;
using Kind = ZandrelCapabilityValueKind;
using Tier = ZandrelCapabilityOptionTier;
using Strings = std::vector<std::string>;

std::string joined(const Strings& words, const std::string& separator) {
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

Strings documentIds() {
    Strings ids;
    for (const auto& command : Catalog::document().commands) {
        ids.push_back(command.id);
    }
    return ids;
}

struct OptionRow {
    std::string flag;
    std::string label;
    Kind kind;
    std::string group;
};

struct EntryRow {
    std::function<const ZandrelCommandCapability&()> entry;
    std::string id;
    Strings path;
    std::string title;
    std::string summary;
    std::vector<ZandrelCapabilityArgument> arguments;
    std::vector<OptionRow> options;
};

ZandrelCapabilityArgument stringArgument(const char* name, const char* label, bool required,
                                         bool repeatable) {
    return {
        .name = name, .label = label, .kind = Kind::string, .required = required, .repeatable = repeatable};
}

const std::vector<EntryRow>& entryRows() {
    static const std::vector<EntryRow> rows{
        {Catalog::guide,
         "guide",
         {"guide"},
         "Offline guides",
         "List or read CLI-owned offline workflow guides.",
         {stringArgument("command-path", "Command path", false, true)},
         {{"--list", "List topics", Kind::boolean, "Run"},
          {"--list-models", "List model guides", Kind::boolean, "Run"},
          {"--model", "Model", Kind::string, "Model & adapters"},
          {"--json", "JSON", Kind::boolean, "Run"},
          {"--markdown", "Markdown index", Kind::boolean, "Run"}}},
        {Catalog::catalogResolve,
         "catalog.resolve",
         {"catalog", "resolve"},
         "Resolve a command's runtime",
         "Show which runtime family a command line would run, and the options it rejects or ignores.",
         {stringArgument("command-line", "Command line", true, true)},
         {{"--json", "JSON", Kind::boolean, "Run"}}},
        {Catalog::configSet,
         "config.set",
         {"config", "set"},
         "Set configuration",
         "Persist a supported configuration value, including a secret-safe environment source.",
         {stringArgument("key", "Key", true, false), stringArgument("value", "Value", false, false)},
         {{"--from-env", "Environment variable", Kind::string, "Run"}}},
        {Catalog::configGet,
         "config.get",
         {"config", "get"},
         "Read configuration",
         "Read a persisted configuration value with secrets masked by default.",
         {stringArgument("key", "Key", true, false)},
         {{"--reveal", "Reveal secret", Kind::boolean, "Run"}}},
        {Catalog::configUnset,
         "config.unset",
         {"config", "unset"},
         "Unset configuration",
         "Remove a persisted configuration value.",
         {stringArgument("key", "Key", true, false)},
         {}},
        {Catalog::configList,
         "config.list",
         {"config", "list"},
         "List configuration",
         "Show all persisted configuration values with secrets masked.",
         {},
         {}},
        {Catalog::configPath,
         "config.path",
         {"config", "path"},
         "Configuration path",
         "Print the path of the persisted configuration file.",
         {},
         {}},
    };
    return rows;
}

TEST(ZandrelCapabilityCatalogEntries, GuideCatalogAndConfigurationEntriesMatchTheirTables) {
    for (const auto& row : entryRows()) {
        SCOPED_TRACE(row.id);
        const ZandrelCommandCapability& entry = row.entry();
        EXPECT_EQ(&entry, &row.entry()) << "built once";
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.command, row.path);
        EXPECT_EQ(entry.title, row.title);
        EXPECT_EQ(entry.summary, row.summary);
        EXPECT_EQ(entry.arguments, row.arguments);
        EXPECT_EQ(entry.output, (ZandrelCapabilityOutput{.kind = ZandrelCapabilityOutputKind::text}));
        EXPECT_FALSE(entry.routing);
        ASSERT_EQ(entry.options.size(), row.options.size());
        for (std::size_t index = 0; index < row.options.size(); ++index) {
            const OptionRow& expected = row.options[index];
            const ZandrelCapabilityOption plain{
                .flag = expected.flag, .label = expected.label, .kind = expected.kind};
            ZandrelCapabilityOption presented = plain;
            presented.group = expected.group;
            presented.tier = Tier::standard;
            EXPECT_EQ(entry.options[index], presented) << expected.flag;
        }
    }
}

TEST(ZandrelCapabilityCatalogEntries, DocumentListsTheEntriesInTheirFixedOrder) {
    EXPECT_EQ(documentIds(), (Strings{"guide", "catalog.resolve", "config.set", "config.get", "config.unset",
                                      "config.list", "config.path"}));
    for (const auto& row : entryRows()) {
        EXPECT_EQ(Catalog::command(row.id), row.entry()) << row.id;
    }
}

TEST(ZandrelCapabilityCatalogEntries, IdsAndPathsAreUniqueAndTheIdIsThePathJoinedWithDots) {
    std::set<std::string> ids;
    std::set<Strings> paths;
    for (const auto& command : Catalog::document().commands) {
        SCOPED_TRACE(command.id);
        EXPECT_TRUE(ids.insert(command.id).second);
        EXPECT_TRUE(paths.insert(command.command).second);
        EXPECT_EQ(command.id, joined(command.command, "."));
    }
}

TEST(ZandrelCapabilityCatalogEntries, CommandLookupMatchesIdsExactly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"config.set", "config.set"}, {"guide", "guide"},
        {"Config.Set", std::nullopt}, {"config.set ", std::nullopt},
        {"config set", std::nullopt}, {"config", std::nullopt},
        {"catalog", std::nullopt},    {"catalog.show", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, found] : cases) {
        SCOPED_TRACE("'" + id + "'");
        const auto command = Catalog::command(id);
        EXPECT_EQ(command ? std::optional(command->id) : std::nullopt, found);
    }
}

TEST(ZandrelCapabilityCatalogEntries, CommandLinesFindTheirEntryByTheLongestPath) {
    const std::vector<std::pair<Strings, std::optional<std::string>>> cases{
        {{"config", "set", "hf-token", "x"}, "config.set"},
        {{"guide", "--list"}, "guide"},
        {{"guide", "text", "chat"}, "guide"},
        {{"catalog", "resolve", "--", "config", "set"}, "catalog.resolve"},
        {{"catalog", "show"}, std::nullopt},
        {{"config"}, std::nullopt},
    };
    for (const auto& [commandLine, id] : cases) {
        SCOPED_TRACE(joined(commandLine, " "));
        const auto match = Catalog::capability(commandLine);
        EXPECT_EQ(match ? std::optional(match->capability.id) : std::nullopt, id);
    }
}

TEST(ZandrelCapabilityCatalogEntries, PublishesTheExamplesAndTheRunOptionCommandLists) {
    EXPECT_EQ(Catalog::progressEventExample,
              R"({"event":"progress","stage":"denoising","step":2,"total_steps":4})");
    EXPECT_EQ(Catalog::progressEventExample.size(), 65u);
    EXPECT_EQ(Catalog::resultReceiptExample,
              R"({"event":"result","exit":0,"outputs":[{"kind":"image","path":"/abs/out.png"}]})");
    EXPECT_EQ(Catalog::resultReceiptExample.size(), 78u);
    for (const auto example : {Catalog::progressEventExample, Catalog::resultReceiptExample}) {
        EXPECT_TRUE(json::parseJson(example).is_object()) << example;
    }

    const Strings receipt(Catalog::receiptCapabilityIDs.begin(), Catalog::receiptCapabilityIDs.end());
    const Strings progress(Catalog::progressJSONCapabilityIDs.begin(),
                           Catalog::progressJSONCapabilityIDs.end());
    EXPECT_EQ(receipt, (Strings{"image.generate", "video.generate", "music.generate", "sfx.generate",
                                "speech.synthesize", "speech.transcribe", "vision.ground", "vision.segment",
                                "vision.track", "vision.depth"}));
    EXPECT_EQ(progress, (Strings{"image.generate", "video.generate", "music.generate", "sfx.generate",
                                 "speech.synthesize"}));
    // Carrying a shared option and being listed for it go together, for the entries there are.
    for (const auto& command : Catalog::document().commands) {
        SCOPED_TRACE(command.id);
        const auto carries = [&](const std::string& flag) {
            return std::ranges::find(command.options, flag, &ZandrelCapabilityOption::flag) !=
                   command.options.end();
        };
        EXPECT_EQ(carries("--receipt"), std::ranges::find(receipt, command.id) != receipt.end());
        EXPECT_EQ(carries("--progress-json"), std::ranges::find(progress, command.id) != progress.end());
    }
}

}  // namespace
}  // namespace zandrel
