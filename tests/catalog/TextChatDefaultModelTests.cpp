#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalog/KelvaraModelCatalog.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/TextChatDefaultModel.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t gibibyte = std::uint64_t(1) << 30;

ZandrelMachineProfile mac(std::uint64_t memoryBytes) {
    return {memoryBytes, "Apple M4", true, false};
}

ZandrelMachineProfile linuxMachine(std::uint64_t memoryBytes) {
    return {memoryBytes, "AMD EPYC", false, true};
}

TEST(TextChatDefaultModel, FollowsThePlatformAndTheMemory) {
    struct Case {
        const char* name;
        ZandrelMachineProfile machine;
        bool linuxCUDA;
        std::string_view expected;
    };
    const std::vector<Case> cases{
        {"small Mac", mac(8 * gibibyte), false, TextChatDefaultModel::gemma4Nano},
        {"Mac at the 12B minimum", mac(16 * gibibyte), false, TextChatDefaultModel::gemma4TwelveB},
        {"Mac a byte short of it", mac(16 * gibibyte - 1), false, TextChatDefaultModel::gemma4Nano},
        {"large Mac ignores CUDA", mac(128 * gibibyte), true, TextChatDefaultModel::gemma4TwelveB},
        {"Linux with CUDA, 16 GB", linuxMachine(16 * gibibyte), true, TextChatDefaultModel::gemma4TwelveB},
        {"Linux with CUDA, 24 GB", linuxMachine(24 * gibibyte), true, TextChatDefaultModel::q36NanoGGUF},
        {"Linux with CUDA, 8 GB", linuxMachine(8 * gibibyte), true, TextChatDefaultModel::gemma4Nano},
        {"Linux without CUDA, 24 GB", linuxMachine(24 * gibibyte), false, TextChatDefaultModel::q36Nano},
        {"Linux without CUDA, 23 GB", linuxMachine(23 * gibibyte), false,
         TextChatDefaultModel::gemma4TwelveB},
        {"tiny Linux", linuxMachine(gibibyte / 2), false, TextChatDefaultModel::gemma4Nano},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextChatDefaultModel::id(c.machine, c.linuxCUDA), c.expected) << c.name;
    }
}

TEST(TextChatDefaultModel, AModelTheCapabilityCatalogDoesNotDescribeNeverFits) {
    const auto huge = linuxMachine(std::uint64_t(4096) * gibibyte);
    EXPECT_FALSE(TextChatDefaultModel::fits("text-chat-not-in-the-catalog", huge));
    EXPECT_TRUE(TextChatDefaultModel::fits(TextChatDefaultModel::q36NanoGGUF, huge));
    // Below one gibibyte the machine counts as one gigabyte, less than any chat model asks.
    EXPECT_FALSE(TextChatDefaultModel::fits(TextChatDefaultModel::gemma4Nano, linuxMachine(1)));
}

TEST(TextChatDefaultModel, TheCurrentChoiceIsOneOfTheFour) {
    const std::vector<std::string_view> ids{TextChatDefaultModel::gemma4TwelveB,
                                            TextChatDefaultModel::q36Nano, TextChatDefaultModel::q36NanoGGUF,
                                            TextChatDefaultModel::gemma4Nano};
    EXPECT_NE(std::find(ids.begin(), ids.end(), TextChatDefaultModel::current()), ids.end());
}

// Points the model store of this process at a fresh folder for the life of the test.
class TemporaryModelStore {
public:
    TemporaryModelStore() {
        std::random_device entropy;
        root_ = std::filesystem::temp_directory_path() /
                ("zandrel-kelvara-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
        std::filesystem::create_directories(root_);
        ZandrelModelPaths::setProcessModelsDirOverride(root_, false);
    }
    ~TemporaryModelStore() {
        ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, true);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TemporaryModelStore(const TemporaryModelStore&) = delete;
    TemporaryModelStore& operator=(const TemporaryModelStore&) = delete;

    std::filesystem::path modelFolder() const { return root_ / KelvaraModelCatalog::kelvaraId; }

private:
    std::filesystem::path root_;
};

TEST(KelvaraModelCatalog, FindsTheFolderOnlyWhenItHoldsItsConfiguration) {
    TemporaryModelStore store;
    EXPECT_EQ(KelvaraModelCatalog::resolveModelPath(), std::nullopt);

    std::filesystem::create_directories(store.modelFolder());
    std::ofstream(store.modelFolder() / "tokenizer.json") << "{}";
    EXPECT_EQ(KelvaraModelCatalog::resolveModelPath(), std::nullopt);

    std::ofstream(store.modelFolder() / "config.json") << "{}";
    EXPECT_EQ(KelvaraModelCatalog::resolveModelPath(), store.modelFolder().string());
}

TEST(KelvaraModelCatalog, TheCatalogEntryBorrowsItsTextPartsFromKlein) {
    const auto spec = ManagedModelCatalog::specForExactID(KelvaraModelCatalog::kelvaraId);
    ASSERT_TRUE(spec);
    ASSERT_TRUE(spec->manifestTemplate());
    EXPECT_EQ(spec->manifestTemplate()->components, ManagedModelComponentPresets::kelvaraText());
}

}  // namespace
}  // namespace zandrel
