#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/ZandrelCapabilityDocument.hpp"
#include "contract/ZandrelCapabilityOptionGroup.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Severity = ZandrelOptionViolation::Severity;
using Strings = std::vector<std::string>;

std::string compact(const nlohmann::ordered_json& value) {
    return JsonEncoder::encode(value, {.sortedKeys = true, .escapeSlashes = false});
}

// A command that fills every field of every record, so that the golden text shows each key.
ZandrelCapabilityDocument fullDocument() {
    ZandrelCapabilityRouting routing{
        .modelFlags = {"--model"},
        .defaultModels = {{.whenAny = {ZandrelFlagCondition("--stream", Strings{"true"})},
                           .models = {"org/tiny-chat"},
                           .family = "tiny",
                           .platforms = Strings{"macos"}}},
        .families = {{.id = "tiny",
                      .title = "Tiny",
                      .models = {"org/tiny-chat"},
                      .selectors = {ZandrelFlagCondition::whenAbsent("--backend")},
                      .modelFlag = "--tiny-model",
                      .localCheckpointOnly = true}},
        .excludedModels =
            ZandrelExcludedModel::models({"org/old"}, "Use org/tiny-chat instead.", Severity::warning),
        .identifiedModels = {"local"},
        .selectorsOverrideModel = true,
        .routedByCommand = true,
        .listingFlags = {"--list"},
    };
    ZandrelCapabilityOption maxTokens{
        .flag = "--max-tokens",
        .aliases = {"-n"},
        .label = "Max tokens",
        .kind = ZandrelCapabilityValueKind::integer,
        .defaultValue = "2048",
        .range = ZandrelCapabilityRange{.min = 1, .max = 32768.5, .step = 1},
        .dependsOn = "--model",
        .families = Strings{},
        .ignoredBy = {"tiny"},
        .familyRules = {{.family = "tiny",
                         .values = Strings{},
                         .defaultValue = "64",
                         .range = ZandrelCapabilityRange{.max = 512},
                         .required = true,
                         .maxCount = 1,
                         .severity = Severity::warning,
                         .when = {ZandrelFlagCondition::atLeast("--temperature", 0.5)}}},
        .choiceSpellings =
            ZandrelChoiceSpellings{.ignoresCase = true, .aliases = {{"av", "audio-video"}}, .numeric = true},
        .blankReadsAsOmitted = true,
        .listSeparator = ",",
        .overriddenBy = {ZandrelFlagCondition("--stream")},
    };
    ZandrelCapabilityOption markdown{.flag = "--markdown",
                                     .label = "Markdown",
                                     .kind = ZandrelCapabilityValueKind::boolean,
                                     .tier = ZandrelCapabilityOptionTier::expert,
                                     .dependsOn = "--stream"};
    ZandrelCommandCapability chat(
        "text.chat", {"text", "chat"}, "Chat", "Chats with a model at models/chat.",
        {{.name = "prompt", .label = "Prompt", .kind = ZandrelCapabilityValueKind::string, .required = true}},
        {maxTokens, markdown},
        {.kind = ZandrelCapabilityOutputKind::file,
         .fileExtension = "json",
         .flag = "--output",
         .optional = true},
        routing);
    return {.schemaVersion = 1, .commands = {chat}};
}

constexpr const char* fullDocumentText = R"({
  "commands" : [
    {
      "arguments" : [
        {
          "kind" : "string",
          "label" : "Prompt",
          "name" : "prompt",
          "repeatable" : false,
          "required" : true
        }
      ],
      "command" : [
        "text",
        "chat"
      ],
      "id" : "text.chat",
      "options" : [
        {
          "aliases" : [
            "-n"
          ],
          "blank_reads_as_omitted" : true,
          "choice_spellings" : {
            "aliases" : {
              "av" : "audio-video"
            },
            "ignores_case" : true,
            "numeric" : true
          },
          "choices" : [],
          "default_value" : "2048",
          "depends_on" : "--model",
          "families" : [],
          "family_rules" : [
            {
              "default_value" : "64",
              "family" : "tiny",
              "max_count" : 1,
              "range" : {
                "max" : 512
              },
              "required" : true,
              "severity" : "warning",
              "values" : [],
              "when" : [
                {
                  "flag" : "--temperature",
                  "minimum" : 0.5
                }
              ]
            }
          ],
          "flag" : "--max-tokens",
          "group" : "Sampling",
          "ignored_by" : [
            "tiny"
          ],
          "kind" : "integer",
          "label" : "Max tokens",
          "list_separator" : ",",
          "overridden_by" : [
            {
              "flag" : "--stream"
            }
          ],
          "range" : {
            "max" : 32768.5,
            "min" : 1,
            "step" : 1
          },
          "repeatable" : false,
          "required" : false,
          "tier" : "standard"
        },
        {
          "choices" : [],
          "depends_on" : "--stream",
          "flag" : "--markdown",
          "group" : "Run",
          "kind" : "boolean",
          "label" : "Markdown",
          "repeatable" : false,
          "required" : false,
          "tier" : "expert"
        }
      ],
      "output" : {
        "file_extension" : "json",
        "flag" : "--output",
        "kind" : "file",
        "optional" : true
      },
      "routing" : {
        "default_models" : [
          {
            "family" : "tiny",
            "models" : [
              "org/tiny-chat"
            ],
            "platforms" : [
              "macos"
            ],
            "when_any" : [
              {
                "flag" : "--stream",
                "values" : [
                  "true"
                ]
              }
            ]
          }
        ],
        "excluded_models" : [
          {
            "id" : "org/old",
            "reason" : "Use org/tiny-chat instead.",
            "severity" : "warning"
          }
        ],
        "families" : [
          {
            "id" : "tiny",
            "local_checkpoint_only" : true,
            "model_flag" : "--tiny-model",
            "models" : [
              "org/tiny-chat"
            ],
            "selectors" : [
              {
                "absent" : true,
                "flag" : "--backend"
              }
            ],
            "title" : "Tiny"
          }
        ],
        "identified_models" : [
          "local"
        ],
        "listing_flags" : [
          "--list"
        ],
        "model_flags" : [
          "--model"
        ],
        "routed_by_command" : true,
        "selectors_override_model" : true
      },
      "summary" : "Chats with a model at models/chat.",
      "title" : "Chat"
    }
  ],
  "schema_version" : 1
})";

TEST(ZandrelCapabilityDocument, WritesEveryFieldSortedWithPlainSlashes) {
    EXPECT_EQ(fullDocument().encoded(), fullDocumentText);
}

TEST(ZandrelCapabilityDocument, ReadsBackWhatItWrote) {
    const ZandrelCapabilityDocument document = fullDocument();
    EXPECT_EQ(ZandrelCapabilityDocument::decoded(document.encoded()), document);
}

// Records built without the command constructor, so nothing is filled in that the test did not set.
TEST(ZandrelCapabilityDocument, LeavesOutEmptyListsAbsentValuesAndFalseFlags) {
    ZandrelCommandCapability bare;
    bare.id = "x";
    bare.command = {"x"};
    bare.title = "X";
    bare.options = {{.flag = "--a", .label = "A"}};
    bare.arguments = {{.name = "in", .label = "In"}};
    EXPECT_EQ(
        compact(bare.toJson()),
        R"({"arguments":[{"kind":"string","label":"In","name":"in","repeatable":false,"required":false}],)"
        R"("command":["x"],"id":"x","options":[{"choices":[],"flag":"--a","kind":"string","label":"A",)"
        R"("repeatable":false,"required":false}],"output":{"kind":"text"},"summary":"","title":"X"})");
    EXPECT_EQ(ZandrelCommandCapability::fromJson(nlohmann::json::parse(compact(bare.toJson()))), bare);
}

TEST(ZandrelCapabilityDocument, WritesKeysInDeclarationOrderWhenNotSorted) {
    const ZandrelCapabilityOption option = fullDocument().commands.front().options.front();
    const nlohmann::ordered_json written = option.toJson();
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (Strings{"flag", "aliases", "label", "kind", "required", "repeatable", "choices",
                             "default_value", "group", "tier", "range", "depends_on", "families",
                             "ignored_by", "family_rules", "choice_spellings", "blank_reads_as_omitted",
                             "list_separator", "overridden_by"}));
}

TEST(ZandrelCapabilityDocument, ReadsMissingOrNullOptionalKeysAsTheirOmittedValue) {
    const auto option = ZandrelCapabilityOption::fromJson(nlohmann::json::parse(
        R"({"flag":"--a","label":"A","kind":"choice","required":true,"repeatable":false,"choices":["x"],)"
        R"("default_value":null,"families":null,"unknown_key":[1,2]})"));
    EXPECT_EQ(option, (ZandrelCapabilityOption{.flag = "--a",
                                               .label = "A",
                                               .kind = ZandrelCapabilityValueKind::choice,
                                               .required = true,
                                               .choices = {"x"}}));

    const auto argument = ZandrelCapabilityArgument::fromJson(
        nlohmann::json::parse(R"({"name":"n","label":"N","kind":"file","required":false})"));
    EXPECT_FALSE(argument.repeatable);

    const auto output = ZandrelCapabilityOutput::fromJson(nlohmann::json::parse(R"({"kind":"service"})"));
    EXPECT_EQ(output, (ZandrelCapabilityOutput{.kind = ZandrelCapabilityOutputKind::service}));
}

TEST(ZandrelCapabilityDocument, TellsEmptyFamiliesFromAbsentFamilies) {
    const ZandrelCapabilityOption everyFamily{.flag = "--a", .label = "A"};
    ZandrelCapabilityOption noFamily = everyFamily;
    noFamily.families = Strings{};

    EXPECT_EQ(compact(everyFamily.toJson()).find("families"), std::string::npos);
    EXPECT_NE(compact(noFamily.toJson()).find(R"("families":[])"), std::string::npos);
    const auto readBack =
        ZandrelCapabilityOption::fromJson(nlohmann::json::parse(compact(noFamily.toJson())));
    ASSERT_TRUE(readBack.families.has_value());
    EXPECT_TRUE(readBack.families->empty());
    EXPECT_NE(readBack, everyFamily);
}

TEST(ZandrelCapabilityDocument, RefusesDocumentsThatBreakTheSchema) {
    const std::string option = R"("flag":"--a","label":"A","kind":"string")";
    struct Case {
        std::string text;
        JsonDecodingError::Case errorCase;
        std::string path;
    };
    const auto document = [](const std::string& optionMembers) {
        return R"({"schema_version":1,"commands":[{"id":"x","command":["x"],"title":"X","summary":"",)"
               R"("arguments":[],"output":{"kind":"text"},"options":[{)" +
               optionMembers + "}]}]}";
    };
    const std::vector<Case> cases{
        {"{\"schema_version\":1,", JsonDecodingError::Case::invalidSyntax, ""},
        {R"({"commands":[]})", JsonDecodingError::Case::missingKey, "schema_version"},
        {R"({"schema_version":1.5,"commands":[]})", JsonDecodingError::Case::typeMismatch, "schema_version"},
        {R"({"schema_version":1,"commands":[{"id":"x"}]})", JsonDecodingError::Case::missingKey,
         "commands[0].command"},
        {document(option + R"(,"required":true,"repeatable":false)"), JsonDecodingError::Case::missingKey,
         "commands[0].options[0].choices"},
        {document(option + R"(,"required":true,"choices":[])"), JsonDecodingError::Case::missingKey,
         "commands[0].options[0].repeatable"},
        {document(option + R"(,"repeatable":true,"choices":[])"), JsonDecodingError::Case::missingKey,
         "commands[0].options[0].required"},
        {document(option + R"(,"required":1,"repeatable":false,"choices":[])"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].required"},
        {document(option + R"(,"required":true,"repeatable":false,"choices":"x")"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].choices"},
        {document(
             R"("flag":"--a","label":"A","kind":"Boolean","required":true,"repeatable":false,"choices":[])"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].kind"},
        {document(option + R"(,"required":true,"repeatable":false,"choices":[],"tier":"basic")"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].tier"},
        {document(option + R"(,"required":true,"repeatable":false,"choices":[],"choice_spellings":{})"),
         JsonDecodingError::Case::missingKey, "commands[0].options[0].choice_spellings.ignores_case"},
        {document(
             option +
             R"(,"required":true,"repeatable":false,"choices":[],"choice_spellings":{"ignores_case":false,"aliases":{"a":1}})"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].choice_spellings.aliases.a"},
        {document(
             option +
             R"(,"required":true,"repeatable":false,"choices":[],"family_rules":[{"family":"f","severity":"Warning"}])"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].family_rules[0].severity"},
        {document(option + R"(,"required":true,"repeatable":false,"choices":[],"range":{"min":"1"})"),
         JsonDecodingError::Case::typeMismatch, "commands[0].options[0].range.min"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        try {
            ZandrelCapabilityDocument::decoded(entry.text);
            ADD_FAILURE() << "read a malformed document";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.errorCase(), entry.errorCase);
            EXPECT_EQ(error.path(), entry.path);
        }
    }
}

TEST(ZandrelCapabilityDocument, NamesTheAllowedRawValuesWhenAnEnumerationDoesNotRead) {
    try {
        ZandrelCapabilityOutput::fromJson(nlohmann::json::parse(R"({"kind":"File"})"), "output");
        ADD_FAILURE() << "read an unknown output kind";
    } catch (const JsonDecodingError& error) {
        EXPECT_STREQ(
            error.what(),
            R"(Expected one of "text", "file", "directory", "service" for "output.kind" but found "File".)");
    }
}

TEST(ZandrelCapabilityOption, ListsThePrimaryFlagBeforeItsAliases) {
    const ZandrelCapabilityOption option{.flag = "--model", .aliases = {"-m", "--checkpoint"}};
    EXPECT_EQ(option.spellings(), (Strings{"--model", "-m", "--checkpoint"}));
}

TEST(ZandrelCapabilityOption, FillsGroupAndTierFromThePrimaryFlagKindAndOutput) {
    using Kind = ZandrelCapabilityValueKind;
    using Tier = ZandrelCapabilityOptionTier;
    struct Case {
        ZandrelCapabilityOption option;
        std::optional<std::string> outputFlag;
        std::string group;
        Tier tier;
    };
    const std::vector<Case> cases{
        {{.flag = "--output"}, "--save-to", "Output", Tier::standard},
        {{.flag = "--save-to"}, "--save-to", "Output", Tier::standard},
        {{.flag = "--save-to"}, std::nullopt, "Run", Tier::standard},
        {{.flag = "--output", .kind = Kind::file}, std::nullopt, "Output", Tier::standard},
        {{.flag = "--structured-prompt-output"}, std::nullopt, "Output", Tier::standard},
        {{.flag = "--lyrics", .required = true}, std::nullopt, "Prompt", Tier::essential},
        {{.flag = "--model-root", .kind = Kind::directory}, std::nullopt, "Model & adapters", Tier::standard},
        {{.flag = "--image", .aliases = {"--prompt"}, .kind = Kind::file},
         std::nullopt,
         "Inputs",
         Tier::standard},
        {{.flag = "--frames", .kind = Kind::directory}, std::nullopt, "Inputs", Tier::standard},
        {{.flag = "--top-k", .kind = Kind::integer}, std::nullopt, "Sampling", Tier::standard},
        {{.flag = "--Seed"}, std::nullopt, "Run", Tier::standard},
        {{.flag = "--sigmas", .group = ZandrelCapabilityOptionGroup::sampling},
         std::nullopt,
         "Sampling",
         Tier::standard},
        {{.flag = "--output", .required = true, .group = "Custom", .tier = Tier::expert},
         "--output",
         "Custom",
         Tier::expert},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.option.flag);
        const ZandrelCapabilityOption presented = entry.option.withPresentation(entry.outputFlag);
        EXPECT_EQ(presented.group, entry.group);
        EXPECT_EQ(presented.tier, entry.tier);
        ZandrelCapabilityOption rest = presented;
        rest.group = entry.option.group;
        rest.tier = entry.option.tier;
        EXPECT_EQ(rest, entry.option);
    }
}

TEST(ZandrelCommandCapability, PresentsOptionsWhenBuiltButNotWhenRead) {
    const ZandrelCapabilityOption target{.flag = "--target", .kind = ZandrelCapabilityValueKind::directory};
    const ZandrelCommandCapability built(
        "x.y", {"x", "y"}, "Y", "Does y.", {}, {target},
        {.kind = ZandrelCapabilityOutputKind::directory, .flag = "--target"});
    EXPECT_EQ(built.options.front().group, "Output");
    EXPECT_EQ(built.options.front().tier, ZandrelCapabilityOptionTier::standard);

    nlohmann::json json = nlohmann::json::parse(compact(built.toJson()));
    json["options"][0].erase("group");
    json["options"][0].erase("tier");
    const auto read = ZandrelCommandCapability::fromJson(json);
    EXPECT_EQ(read.options.front(), target);
}

}  // namespace
}  // namespace zandrel
