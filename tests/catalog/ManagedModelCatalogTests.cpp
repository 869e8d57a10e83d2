#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

namespace Catalog = ManagedModelCatalog;

std::vector<std::string> idsOf(const std::vector<ManagedModelSpec>& specs) {
    std::vector<std::string> ids;
    for (const auto& spec : specs) {
        ids.push_back(spec.id());
    }
    return ids;
}

bool isWellFormedID(const std::string& id) {
    if (id.empty() || id.front() == '-' || id.back() == '-' || id.find("--") != std::string::npos) {
        return false;
    }
    return id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
}

TEST(ManagedModelCatalog, JoinsTheAreaTablesInTheirFixedOrder) {
    std::vector<std::string> expected;
    for (const auto* table : {&Catalog::imageSpecs(), &Catalog::chatSpecs(), &Catalog::speechSpecs(),
                              &Catalog::textUtilitySpecs(), &Catalog::visionSpecs(), &Catalog::musicSpecs(),
                              &Catalog::audioSpecs(), &Catalog::soundEffectSpecs(), &Catalog::videoSpecs(),
                              &Catalog::geoExpansionSpecs()}) {
        const auto ids = idsOf(*table);
        expected.insert(expected.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(idsOf(Catalog::allSpecs()), expected);
    EXPECT_EQ(Catalog::allModelIDs(), expected);

    auto known = expected;
    const auto companions = idsOf(Catalog::companionSpecs());
    known.insert(known.end(), companions.begin(), companions.end());
    EXPECT_EQ(idsOf(Catalog::allKnownSpecs()), known);
}

TEST(ManagedModelCatalog, HoldsEachWellFormedIdOnce) {
    std::set<std::string> seen;
    for (const auto& spec : Catalog::allKnownSpecs()) {
        EXPECT_TRUE(seen.insert(spec.id()).second) << "duplicate " << spec.id();
        EXPECT_TRUE(isWellFormedID(spec.id())) << spec.id();
    }
}

TEST(ManagedModelCatalog, KeepsTheRecordInvariants) {
    for (const auto& spec : Catalog::allKnownSpecs()) {
        if (spec.apiAvailability() == ManagedModelAPIAvailability::cliOnly) {
            EXPECT_EQ(spec.apiProfile(), std::nullopt) << spec.id();
        }
        if (spec.installShape().isSingleFile()) {
            EXPECT_FALSE(spec.installShape().fileName().empty()) << spec.id();
        }
        if (spec.hubFallback() && spec.hubFallback()->filePath) {
            EXPECT_TRUE(spec.installShape().isSingleFile()) << spec.id();
        }
    }
}

TEST(ManagedModelCatalog, FindsEveryModelByItsIdInAnyCase) {
    for (const auto& known : Catalog::allKnownSpecs()) {
        const auto shouted = uppercased(known.id());
        EXPECT_EQ(Catalog::spec(" \t" + shouted + "\n"), known) << known.id();
        EXPECT_EQ(Catalog::specForExactID(shouted), known) << known.id();
    }
}

TEST(ManagedModelCatalog, NormalisesTheRequestedName) {
    const auto found = Catalog::spec("  TEXT-Chat-Gemma4-NANO\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), "text-chat-gemma4-nano");
    EXPECT_EQ(Catalog::spec("text-chat-gemma4 nano"), std::nullopt);
}

TEST(ManagedModelCatalog, FindsTheFirstSpecThatNamesARepositoryInAnyCase) {
    const auto& known = Catalog::allKnownSpecs();
    for (const auto& spec : known) {
        if (!spec.upstreamRepoId()) {
            continue;
        }
        const auto key = lowercased(*spec.upstreamRepoId());
        const auto first = std::find_if(known.begin(), known.end(), [&](const ManagedModelSpec& candidate) {
            return candidate.upstreamRepoId() && lowercased(*candidate.upstreamRepoId()) == key;
        });
        const auto found = Catalog::spec(uppercased(key));
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(found->id(), first->id()) << key;
    }
    // Google's Gemma 4 31B repository backs both the alias and the max model; the alias is listed
    // first.
    EXPECT_EQ(Catalog::spec("GOOGLE/gemma-4-31B-IT")->id(), "text-chat-gemma4");
}

TEST(ManagedModelCatalog, MatchesNoOtherSpelling) {
    EXPECT_EQ(Catalog::specForExactID("google/gemma-4-31B-it"), std::nullopt);
    EXPECT_EQ(Catalog::spec("google/gemma-4-31B-it@main"), std::nullopt);
    EXPECT_EQ(Catalog::spec("text-chat-gemma4.gguf"), std::nullopt);
    EXPECT_EQ(Catalog::spec(""), std::nullopt);
}

TEST(ManagedModelCatalog, FindsCompanionsWithoutListingThem) {
    const auto ids = Catalog::allModelIDs();
    for (const auto& companion : Catalog::companionSpecs()) {
        EXPECT_EQ(Catalog::spec(companion.id()), companion);
        EXPECT_EQ(Catalog::specForExactID(companion.id()), companion);
        EXPECT_EQ(std::find(ids.begin(), ids.end(), companion.id()), ids.end()) << companion.id();
    }
}

TEST(ManagedModelCatalog, LooksUpTheAPIProfileOfAModelName) {
    EXPECT_EQ(Catalog::apiProfile(" Text-Chat-Gemma4-Nano"),
              Catalog::spec("text-chat-gemma4-nano")->apiProfile());
    EXPECT_EQ(Catalog::apiProfile("speech-asr-rud-uzozizarir-1-dflash"), std::nullopt);
    EXPECT_EQ(Catalog::apiProfile("text-chat-tavi-agent"), std::nullopt);
    // Names the catalog does not hold get a profile only from the Qwen Image Edit rule.
    EXPECT_EQ(Catalog::apiProfile("text-embed-not-in-catalog"), std::nullopt);
    const auto edit = Catalog::apiProfile("Qwen/Qwen-Image-Edit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->task, ManagedModelAPITask::imageEdits);
}

TEST(ManagedModelCatalog, NeverServesACommandLineOnlyModel) {
    for (const auto& known : Catalog::allKnownSpecs()) {
        if (known.apiAvailability() == ManagedModelAPIAvailability::cliOnly) {
            EXPECT_EQ(Catalog::apiProfile(known.id()), std::nullopt) << known.id();
        }
    }
}

TEST(ManagedModelCatalog, ExplainsAMissingHubSource) {
    EXPECT_EQ(
        Catalog::missingHubSourceMessage("text-chat-kelvara"),
        "Model text-chat-kelvara does not have a Hugging Face Hub source in this public build. Install it "
        "from a local path or choose a model listed by `zandrel model capabilities --recommended`.");
}

}  // namespace
}  // namespace zandrel
