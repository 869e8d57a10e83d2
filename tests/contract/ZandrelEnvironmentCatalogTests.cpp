#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "contract/ZandrelEnvironmentCatalog.hpp"

namespace zandrel {

namespace {

using Variables = std::vector<ZandrelEnvironmentVariable>;
using Case = ZandrelEnvironmentValueKind::Case;
using Category = ZandrelEnvironmentCategory;

const ZandrelEnvironmentVariable& entry(const std::string& name) {
    const Variables& all = ZandrelEnvironmentCatalog::allVariables();
    const auto found = std::ranges::find(all, name, &ZandrelEnvironmentVariable::name);
    if (found == all.end()) {
        throw std::out_of_range(name + " is not in the catalog");
    }
    return *found;
}

std::vector<std::string> namesOf(const Variables& variables) {
    std::vector<std::string> names;
    std::ranges::transform(variables, std::back_inserter(names), &ZandrelEnvironmentVariable::name);
    return names;
}

template <typename Key>
std::map<Key, int> countBy(const std::function<Key(const ZandrelEnvironmentVariable&)>& key) {
    std::map<Key, int> counts;
    for (const ZandrelEnvironmentVariable& variable : ZandrelEnvironmentCatalog::allVariables()) {
        ++counts[key(variable)];
    }
    return counts;
}

TEST(EnvironmentCatalog, GroupsHaveTheirSizesAreSortedAndMakeUpTheWholeInOrder) {
    const std::vector<std::pair<const Variables*, std::size_t>> groups = {
        {&ZandrelEnvironmentCatalog::coreAndCLI(), 39},
        {&ZandrelEnvironmentCatalog::buildStudioAndTesting(), 26},
        {&ZandrelEnvironmentCatalog::textModelRuntimes(), 72},
        {&ZandrelEnvironmentCatalog::mediaAndSpecializedRuntimes(), 62},
        {&ZandrelEnvironmentCatalog::qwenRuntimeTuning(), 30},
        {&ZandrelEnvironmentCatalog::qwenDiagnostics(), 6},
        {&ZandrelEnvironmentCatalog::qwenExperimental(), 60},
    };
    Variables concatenated;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const auto& [group, size] = groups[index];
        EXPECT_EQ(group->size(), size) << "group " << index;
        // std::string compares by bytes, the order the table promises.
        EXPECT_TRUE(std::ranges::is_sorted(namesOf(*group))) << "group " << index;
        concatenated.insert(concatenated.end(), group->begin(), group->end());
    }
    const Variables& all = ZandrelEnvironmentCatalog::allVariables();
    EXPECT_EQ(all, concatenated);
    ASSERT_EQ(all.size(), 295u);
    EXPECT_EQ(all.front().name, "ZANDREL_AGENT_PARENT_PID");
    EXPECT_EQ(all.back().name, "ZANDREL_Q38_TUNED_DEFAULTS");
    EXPECT_FALSE(std::ranges::is_sorted(namesOf(all)));
}

TEST(EnvironmentCatalog, NamesAreUniqueAndSpelledInCapitalsDigitsAndUnderscores) {
    std::set<std::string> seen;
    for (const ZandrelEnvironmentVariable& variable : ZandrelEnvironmentCatalog::allVariables()) {
        EXPECT_TRUE(seen.insert(variable.name).second) << variable.name << " is listed twice";
        EXPECT_TRUE(variable.name.starts_with("ZANDREL_")) << variable.name;
        EXPECT_GT(variable.name.size(), 8u) << variable.name;
        const bool wellSpelled = std::ranges::all_of(variable.name, [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        EXPECT_TRUE(wellSpelled) << variable.name;
        EXPECT_FALSE(variable.summary.empty()) << variable.name;
    }
}

TEST(EnvironmentCatalog, CountsByCategoryKindAndOwner) {
    const std::map<Category, int> byCategory = {
        {Category::runtimeTuning, 117}, {Category::experimental, 89}, {Category::configuration, 35},
        {Category::diagnostics, 33},    {Category::testing, 10},      {Category::studio, 7},
        {Category::security, 4},
    };
    EXPECT_EQ(countBy<Category>(&ZandrelEnvironmentVariable::category), byCategory);

    const std::map<Case, int> byKind = {
        {Case::boolean, 122}, {Case::string, 75}, {Case::integer, 35}, {Case::path, 26},
        {Case::choice, 19},   {Case::number, 11}, {Case::secret, 4},   {Case::flag, 3},
    };
    EXPECT_EQ(countBy<Case>([](const ZandrelEnvironmentVariable& v) { return v.valueKind.kind(); }), byKind);

    const std::map<std::string, int> byOwner = countBy<std::string>(&ZandrelEnvironmentVariable::owner);
    std::set<std::string> owners;
    for (const auto& [owner, count] : byOwner) {
        owners.insert(owner);
    }
    const std::set<std::string> expectedOwners = {
        "cli",    "core",    "media-io", "model-kit", "tensor", "relay",    "decode",       "build",
        "studio", "testing", "gemma4",   "rereded2",  "laguna", "lfm2",     "muse-glimmer", "audio",
        "image",  "vision",  "h3",       "lora",      "video",  "nemotron", "qwen",
    };
    EXPECT_EQ(owners, expectedOwners);
    EXPECT_EQ(byOwner.at("qwen"), 96);
    EXPECT_EQ(byOwner.at("build"), 10);
}

TEST(EnvironmentCatalog, ExactlyTheFourSecurityEntriesAreSecret) {
    std::vector<std::string> secret;
    for (const ZandrelEnvironmentVariable& variable : ZandrelEnvironmentCatalog::allVariables()) {
        EXPECT_EQ(variable.isSecret, variable.valueKind.kind() == Case::secret) << variable.name;
        EXPECT_EQ(variable.isSecret, variable.category == Category::security) << variable.name;
        if (variable.isSecret) {
            secret.push_back(variable.name);
        }
    }
    const std::vector<std::string> expected = {"ZANDREL_API_KEY", "ZANDREL_CONFIG_VALUE",
                                               "ZANDREL_OPEN_WEBUI_ADMIN_PASSWORD", "ZANDREL_RELAY_TOKEN"};
    EXPECT_EQ(secret, expected);
}

TEST(EnvironmentCatalog, ChoiceEntriesAcceptTheirOwnValuesOnly) {
    struct Row {
        std::string name;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    };
    const std::vector<Row> rows = {
        {"ZANDREL_H3_CACHE_STRATEGY", {"scheduled-tail", "Scheduled-Tail"}, {"scheduled", "auto"}},
        {"ZANDREL_LAGUNA_PREFILL_ASYNC_LADDER", {"off", "OFF", "0", "40"}, {"41", "-1", "on"}},
        {"ZANDREL_Q38_DECODE_ASYNC_BLOCKS", {"8", "16"}, {"2", "32"}},
        {"ZANDREL_PACKAGE_PLATFORM", {"macos", "Linux"}, {"windows"}},
        {"ZANDREL_FLUX2_BATCHED_CFG", {"automatic", "serial", "yes"}, {"parallel"}},
        {"ZANDREL_Q38_PREFILL_PACKED", {"gdn-late-tensor", "0"}, {"1"}},
    };
    for (const Row& row : rows) {
        const ZandrelEnvironmentValueKind& kind = entry(row.name).valueKind;
        ASSERT_EQ(kind.kind(), Case::choice) << row.name;
        for (const std::string& value : row.accepted) {
            EXPECT_EQ(kind.validate(value), std::nullopt) << row.name << "=" << value;
        }
        for (const std::string& value : row.refused) {
            EXPECT_NE(kind.validate(value), std::nullopt) << row.name << "=" << value;
        }
    }
}

TEST(EnvironmentCatalog, LagunaLadderIsOffThenZeroToForty) {
    const ZandrelEnvironmentValueKind& ladder = ZandrelEnvironmentValueKind::lagunaAsyncLadderStride();
    ASSERT_EQ(ladder.options().size(), 42u);
    EXPECT_EQ(ladder.options().front(), "off");
    EXPECT_EQ(ladder.options()[1], "0");
    EXPECT_EQ(ladder.options().back(), "40");
    EXPECT_EQ(entry("ZANDREL_LAGUNA_PREFILL_ASYNC_LADDER").valueKind, ladder);
    EXPECT_TRUE(ladder.label().starts_with("choice(off|0|1|2|"));
    EXPECT_TRUE(ladder.label().ends_with("|39|40)"));
}

TEST(EnvironmentCatalog, TemplatedSummariesNameTheOwnerAndTheReadingComponent) {
    EXPECT_EQ(entry("ZANDREL_FUSED_SDPA").summary, "Runtime tuning knob for tensor (FusedAttentionPolicy).");
    EXPECT_EQ(entry("ZANDREL_ASR_DEBUG").summary, "Diagnostics toggle for audio (Qwen3ASRGenerator).");
    EXPECT_EQ(entry("ZANDREL_HUB_CACHE").summary, "Configuration setting for core (HubSnapshot).");
    EXPECT_EQ(entry("ZANDREL_H3_REUSE_DEPTH").summary,
              "Experimental h3 runtime ablation toggle (MiniMaxH3Generator+Denoising).");
    EXPECT_EQ(entry("ZANDREL_TEST_RUN_RECORD_PROTECTION").summary,
              "Test harness switch for testing (RunFileWriter).");
    EXPECT_EQ(entry("ZANDREL_UI_PREVIEW").summary, "Studio client toggle (UXShotsUITests).");
    EXPECT_EQ(entry("ZANDREL_CONFIG_VALUE").summary,
              "Sensitive value passed to `zandrel config` without exposing it in argv.");
}

TEST(EnvironmentCatalog, ConcurrentFirstReadersSeeOneTable) {
    const Variables* seen[2] = {nullptr, nullptr};
    {
        std::jthread first([&] { seen[0] = &ZandrelEnvironmentCatalog::allVariables(); });
        std::jthread second([&] { seen[1] = &ZandrelEnvironmentCatalog::allVariables(); });
    }
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->size(), 295u);
}

}  // namespace
}  // namespace zandrel
