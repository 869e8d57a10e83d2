#include <gtest/gtest.h>

#include <fstream>

#include "platform/UserDefaults.hpp"
#include "store/ModelLocationSnapshot.hpp"
#include "store/ZandrelModelLocations.hpp"
#include "store/ZandrelModelPaths.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Kind = ModelLocationKind;

TEST(ModelLocationSnapshot, CandidatesGoPrimaryThenBindingsThenSearchRoots) {
    const ModelLocationSnapshot snapshot(
        "/s/", {"/r1", "/r2/./"},
        {{"text-a", "/x/a", true}, {"other", "/x/o", true}, {"text-a", "/x/b", false}});
    const std::vector<ModelLocationCandidate> expected{
        {"text-a", "/s/Text-A", Kind::primaryStore, "/s", false},
        {"text-a", "/x/a", Kind::registeredBinding, std::nullopt, true},
        {"text-a", "/x/b", Kind::registeredBinding, std::nullopt, false},
        {"text-a", "/r1/Text-A", Kind::registeredSearchRoot, "/r1", false},
        {"text-a", "/r2/Text-A", Kind::registeredSearchRoot, "/r2", false},
    };
    EXPECT_EQ(snapshot.candidates("Text-A"), expected);
    EXPECT_EQ(expected[0].locationRootURL(), "/s");
    EXPECT_EQ(expected[1].locationRootURL(), "/x/a");
    EXPECT_EQ(expected[3].locationRootURL(), "/r1");
    EXPECT_EQ(snapshot.locationRoots(),
              (std::vector<std::filesystem::path>{"/s", "/x/a", "/x/o", "/x/b", "/r1", "/r2"}));
}

TEST(ModelLocationSnapshot, AFolderIsProposedOnce) {
    const ModelLocationSnapshot snapshot("/s", {"/s", "/r"}, {{"m", "/s/m/", true}, {"m", "/r/m", true}});
    const auto candidates = snapshot.candidates("m");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].kind, Kind::primaryStore);
    EXPECT_EQ(candidates[1],
              (ModelLocationCandidate{"m", "/r/m", Kind::registeredBinding, std::nullopt, true}));
}

TEST(ModelLocationSnapshot, IdsThatCouldLeaveTheirFolderAreRefused) {
    const ModelLocationSnapshot snapshot("/s", {"/r"}, {{"../x", "/b", true}});
    for (const char* id : {"../x", "a/b", "..", ""}) {
        EXPECT_THROW(snapshot.candidates(id), ModelStorePathError) << id;
    }
}

TEST(ModelLocationKind, OnlyThePrimaryStoreIsManagedByTheStore) {
    EXPECT_FALSE(isExternallyManaged(Kind::primaryStore));
    EXPECT_TRUE(isExternallyManaged(Kind::registeredBinding));
    EXPECT_TRUE(isExternallyManaged(Kind::registeredSearchRoot));
    EXPECT_EQ(toString(Kind::registeredSearchRoot), "registered_search_root");
}

class ZandrelModelLocationsTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, false);
        ModelLocationRegistry registry = ModelLocationRegistry::empty();
        registry.addSearchRoot(folder_ / "root");
        registry.addBinding("m", folder_ / "bound", true);
        registry.save(registryFile_);
    }
    void TearDown() override { ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, false); }

    ModelLocationSnapshot take(const EnvironmentMap& environment) const {
        return ZandrelModelLocations::snapshot(environment, defaults_, registryFile_);
    }

    std::filesystem::path registryFile_ = folder_ / "model_locations.json";
    UserDefaults defaults_{folder_ / "defaults.json"};
};

TEST_F(ZandrelModelLocationsTest, RegisteredLocationsJoinUnlessTheProcessKeepsToOneStore) {
    const auto store = folder_ / "store";
    const auto included = take({{"ZANDREL_MODELS_DIR", ""}});
    EXPECT_EQ(included.primaryRoot, ZandrelModelPaths::defaultModelsDir());
    EXPECT_EQ(included.searchRoots, (std::vector{folder_ / "root"}));
    EXPECT_EQ(included.bindings,
              (std::vector<ModelLocationRegistry::Binding>{{"m", (folder_ / "bound").string(), true}}));

    const auto keptToOne = take({{"ZANDREL_MODELS_DIR", store.string()}});
    EXPECT_EQ(keptToOne, ModelLocationSnapshot(store, {}, {}));
    EXPECT_EQ(keptToOne.candidates("m").size(), 1u);

    ZandrelModelPaths::setProcessModelsDirOverride(store, true);
    EXPECT_EQ(take({{"ZANDREL_MODELS_DIR", store.string()}}).searchRoots, (std::vector{folder_ / "root"}));
}

TEST_F(ZandrelModelLocationsTest, AnUnusableRegistryAddsNothing) {
    for (const char* text :
         {R"({"schema_version": 2, "search_roots": ["/r"], "bindings": []})", "not json"}) {
        std::ofstream(registryFile_) << text;
        const auto snapshot = take({});
        EXPECT_TRUE(snapshot.searchRoots.empty()) << text;
        EXPECT_TRUE(snapshot.bindings.empty()) << text;
    }
}

}  // namespace
}  // namespace zandrel
