#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "store/InstalledModelResolver.hpp"
#include "store/ModelUsageAcknowledgements.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using namespace std::chrono_literals;
using Kind = ModelLocationKind;
using storetest::makeModelFolder;

constexpr auto kGemma = ManagedModelID::gemma4;
constexpr auto kNano = ManagedModelID::gemma4Nano;
constexpr auto kParakeet = ManagedModelID::parakeetASR;
constexpr auto kEmbed = ManagedModelID::qwen3Embedding;

std::string id(ManagedModelID model) {
    return std::string(rawValue(model));
}

// A store as a user would have it: models in the primary folder, in a registered search root and
// in a folder bound to its id.
class InstalledModelResolverTest : public TemporaryFolderTest {
protected:
    std::filesystem::path primary_ = folder_ / "store";
    std::filesystem::path searchRoot_ = folder_ / "external";
    std::filesystem::path bound_ = folder_ / "my-parakeet";
    std::filesystem::path acknowledgements_ = folder_ / "data" / "usage_acknowledgements.json";
    std::vector<ModelLocationRegistry::Binding> bindings_{{id(kParakeet), bound_.string(), false}};

    void SetUp() override {
        makeModelFolder(primary_ / id(kGemma), id(kGemma));
        makeModelFolder(searchRoot_ / id(kEmbed), id(kEmbed));
        makeModelFolder(bound_, std::nullopt);
    }

    ModelLocationSnapshot snapshot() const { return {primary_, {searchRoot_}, bindings_}; }

    InstalledModelResolver resolver(std::shared_ptr<ModelLocationAccess> access = quietAccess()) const {
        return InstalledModelResolver(snapshot(), std::move(access), acknowledgements_);
    }

    static std::shared_ptr<ModelLocationAccess> quietAccess() {
        return std::make_shared<ModelLocationAccess>(
            3s, 30s, [](const std::filesystem::path&) { return std::optional<ModelLocationProblem>(); });
    }

    static InstalledModelResolver::DescriptorLookup requiring(bool acknowledgement) {
        return [acknowledgement](ManagedModelID model) {
            return std::optional(InstalledModelDescriptor{model, std::nullopt, {}, acknowledgement});
        };
    }
};

TEST_F(InstalledModelResolverTest, FindsModelsInEveryKindOfLocation) {
    const auto subject = resolver();
    struct Case {
        ManagedModelID model;
        std::filesystem::path folder;
        Kind kind;
    };
    const Case cases[] = {
        {kGemma, primary_ / id(kGemma), Kind::primaryStore},
        {kEmbed, searchRoot_ / id(kEmbed), Kind::registeredSearchRoot},
        {kParakeet, bound_, Kind::registeredBinding},
    };
    for (const auto& c : cases) {
        const auto found = subject.resolve(c.model);
        EXPECT_EQ(found.requestedModelID, c.model);
        EXPECT_EQ(found.installedModelID, c.model);
        EXPECT_EQ(found.candidate.rootURL, c.folder) << id(c.model);
        EXPECT_EQ(found.candidate.kind, c.kind) << id(c.model);
    }
}

TEST_F(InstalledModelResolverTest, RefusesFoldersThatDoNotProveTheirModel) {
    // A primary folder whose manifest names another model.
    makeModelFolder(primary_ / id(kNano), id(kGemma));
    // A search-root folder without a manifest.
    makeModelFolder(searchRoot_ / id(ManagedModelID::qwen3ASR), std::nullopt);
    // A manifest that does not decode.
    makeModelFolder(primary_ / id(ManagedModelID::kelvara), std::nullopt);
    std::ofstream(primary_ / id(ManagedModelID::kelvara) / "zandrel_model.json") << R"({"schemaVersion": 3})";
    // A manifest that is a file standing where the model folder should be.
    std::filesystem::create_directories(primary_);
    std::ofstream(primary_ / id(ManagedModelID::rivo)) << "not a folder";

    const auto subject = resolver();
    for (const auto model :
         {kNano, ManagedModelID::qwen3ASR, ManagedModelID::kelvara, ManagedModelID::rivo}) {
        EXPECT_THROW(subject.resolve(model), InstalledModelResolver::ResolverError) << id(model);
    }

    // A later candidate may still qualify where the first one failed.
    bindings_.push_back({id(kNano), (folder_ / "nano").string(), false});
    makeModelFolder(folder_ / "nano", id(kNano));
    EXPECT_EQ(resolver().resolve(kNano).candidate.kind, Kind::registeredBinding);
}

TEST_F(InstalledModelResolverTest, ExternalFoldersNeedThisMachinesAcknowledgement) {
    // Terms required; the search-root manifest may have arrived with downloaded files.
    const auto terms = requiring(true);
    makeModelFolder(searchRoot_ / id(kEmbed), id(kEmbed), true);
    struct Case {
        const char* name;
        bool recordedHere;
        bool bindingAcknowledged;
        std::optional<bool> manifestClaim;
        bool found;
    };
    const Case cases[] = {
        {"downloaded claim alone", false, false, true, false},
        {"claim confirmed by this machine", true, false, true, true},
        {"record without a claim", true, false, false, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(acknowledgements_);
        if (c.recordedHere) {
            ModelUsageAcknowledgements::record(id(kEmbed), acknowledgements_);
        }
        makeModelFolder(searchRoot_ / id(kEmbed), id(kEmbed), c.manifestClaim);
        const bool found = [&] {
            try {
                resolver().resolve(kEmbed, terms);
                return true;
            } catch (const InstalledModelResolver::ResolverError&) {
                return false;
            }
        }();
        EXPECT_EQ(found, c.found) << c.name;
    }

    // A binding without a manifest counts only when the binding itself was acknowledged here.
    EXPECT_THROW(resolver().resolve(kParakeet, terms), InstalledModelResolver::ResolverError);
    bindings_.front().usageTermsAcknowledged = true;
    EXPECT_EQ(resolver().resolve(kParakeet, terms).candidate.rootURL, bound_);
    // A binding whose manifest says no is still fine once the binding is acknowledged.
    makeModelFolder(bound_, id(kParakeet), false);
    EXPECT_EQ(resolver().resolve(kParakeet, terms).candidate.rootURL, bound_);
    bindings_.front().usageTermsAcknowledged = false;
    EXPECT_THROW(resolver().resolve(kParakeet, terms), InstalledModelResolver::ResolverError);

    // The primary store is the store's own: its matching manifest needs nothing more.
    EXPECT_EQ(resolver().resolve(kGemma, terms).candidate.kind, Kind::primaryStore);
}

TEST_F(InstalledModelResolverTest, FallsBackToOtherIdsAndLetsTheRuntimeCheckVeto) {
    const auto withFallbacks = [&](ManagedModelID model) -> std::optional<InstalledModelDescriptor> {
        if (model == kNano) {
            return InstalledModelDescriptor{kNano, "org/nano", {kEmbed, kGemma}, false};
        }
        if (model == kEmbed) {
            // A descriptor for another id: this fallback is passed over.
            return InstalledModelDescriptor{kParakeet, std::nullopt, {}, false};
        }
        return InstalledModelDescriptor::uncatalogued(model);
    };
    const auto found = resolver().resolve(kNano, withFallbacks);
    EXPECT_EQ(found.requestedModelID, kNano);
    EXPECT_EQ(found.installedModelID, kGemma);

    const auto vetoGemma = [](ManagedModelID model, const std::filesystem::path&) { return model != kGemma; };
    try {
        resolver().resolve(kNano, withFallbacks, vetoGemma);
        ADD_FAILURE() << "resolved against the veto";
    } catch (const InstalledModelResolver::ResolverError& error) {
        EXPECT_EQ(error.modelID(), kNano);
        EXPECT_EQ(std::string(error.what()),
                  "Model not found: text-chat-gemma4-nano\nUpstream repo: org/nano\nSearched:\n"
                  "  - " +
                      (primary_ / id(kNano)).string() +
                      "\n"
                      "  - " +
                      (searchRoot_ / id(kNano)).string() +
                      "\n"
                      "  - " +
                      (primary_ / id(kEmbed)).string() +
                      "\n"
                      "  - " +
                      (searchRoot_ / id(kEmbed)).string() +
                      "\n"
                      "  - " +
                      (primary_ / id(kGemma)).string() +
                      "\n"
                      "  - " +
                      (searchRoot_ / id(kGemma)).string());
    }
}

TEST_F(InstalledModelResolverTest, WithoutADescriptorNothingIsExamined) {
    int validated = 0;
    const auto count = [&](ManagedModelID, const std::filesystem::path&) {
        ++validated;
        return true;
    };
    try {
        resolver().resolve(
            kGemma, [](ManagedModelID) { return std::optional<InstalledModelDescriptor>(); }, count);
        ADD_FAILURE() << "resolved without a descriptor";
    } catch (const InstalledModelResolver::ResolverError& error) {
        EXPECT_EQ(error.searchedPaths(), (std::vector{primary_ / id(kGemma), searchRoot_ / id(kGemma)}));
        EXPECT_EQ(error.upstreamRepoID(), std::nullopt);
    }
    EXPECT_EQ(validated, 0);

    const InstalledModelResolver::ResolverError bare(kNano, {}, std::nullopt);
    EXPECT_STREQ(bare.what(), "Model not found: text-chat-gemma4-nano");
}

TEST_F(InstalledModelResolverTest, UnresponsiveRootsAreSkippedButListed) {
    makeModelFolder(searchRoot_ / id(kGemma), id(kGemma));
    std::filesystem::remove_all(primary_);
    // The search root never answers while the test runs; ending the test breaks the promise and
    // lets the probe thread go.
    std::promise<void> never;
    const auto hung = std::make_shared<ModelLocationAccess>(
        0s, 30s,
        [root = searchRoot_, gate = never.get_future().share()](const std::filesystem::path& folder) {
            if (folder == root) {
                gate.wait();
            }
            return std::optional<ModelLocationProblem>();
        });
    try {
        resolver(hung).resolve(kGemma);
        ADD_FAILURE() << "used an unresponsive root";
    } catch (const InstalledModelResolver::ResolverError& error) {
        EXPECT_EQ(error.searchedPaths(), (std::vector{primary_ / id(kGemma), searchRoot_ / id(kGemma)}));
    }
}

}  // namespace
}  // namespace zandrel
