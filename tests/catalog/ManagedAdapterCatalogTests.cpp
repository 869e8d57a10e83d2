#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "catalog/ManagedAdapterArgumentResolver.hpp"
#include "catalog/ManagedAdapterCatalog.hpp"
#include "catalog/ManagedAdapterResolutionError.hpp"
#include "platform/Digest.hpp"
#include "platform/Unicode.hpp"
#include "store/StorePath.hpp"
#include "store/ZandrelModelPaths.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using C = ManagedAdapterCatalog;
using ResolutionCase = ManagedAdapterResolutionErrorCase;

bool isHex(const std::string& text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char character) {
               return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
           });
}

bool isPinOrUnpinned(const std::string& value, std::size_t hexLength) {
    return isHex(value, hexLength) || value == C::unpinned;
}

const ManagedAdapterSpec& row(std::size_t number) {
    return C::allSpecs().at(number - 1);
}

TEST(ManagedAdapterCatalogTest, TableHoldsTheTwelveAdaptersInListingOrderUnderTheirNamedConstants) {
    const std::vector<std::string_view> expected{
        C::pelioPlatformAssistantID,
        C::qwen38PiID,
        C::flux2DevTurboEightStepID,
        C::scail2LightX2VFourStepID,
        C::miniMaxH3TurboFourStepID,
        C::miniMaxH3LightX2VFourStepID,
        C::miniMaxH3LightX2VEightStepV1ID,
        C::miniMaxH3LightX2VFourStepV1_768pID,
        C::miniMaxH3LightX2VEightStepV1_768pID,
        C::miniMaxH3LightX2VRef2VFourStepV01ID,
        C::miniMaxH3FastH3VSADataFreeID,
        C::ltx25PixelSpatialUpscalerID,
    };
    ASSERT_EQ(C::allSpecs().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(C::allSpecs()[index].id, expected[index]) << "row " << index + 1;
    }
    EXPECT_EQ(row(3).format, C::flux2DevLoRAFormat);

    const std::vector<std::pair<std::size_t, std::string_view>> revisions{
        {3, C::flux2DevTurboEightStepRevision},
        {4, C::scail2LightX2VFourStepRevision},
        {5, C::miniMaxH3TurboFourStepRevision},
        {6, C::miniMaxH3LightX2VFourStepRevision},
        {7, C::miniMaxH3LightX2VV1Revision},
        {8, C::miniMaxH3LightX2VV1Revision},
        {9, C::miniMaxH3LightX2VEightStepV1_768pRevision},
        {10, C::miniMaxH3LightX2VRef2VFourStepV01Revision},
        {11, C::miniMaxH3FastH3VSADataFreeRevision},
        {12, C::ltx25PixelSpatialUpscalerRevision},
    };
    for (const auto& [number, revision] : revisions) {
        EXPECT_EQ(row(number).upstreamRevision, std::string(revision)) << "row " << number;
    }
    // The table is built once: every call sees the same list.
    EXPECT_EQ(&C::allSpecs(), &C::allSpecs());
}

TEST(ManagedAdapterCatalogTest, EveryRowKeepsTheRulesThatInstallsAndDownloadsRelyOn) {
    std::set<std::string> ids;
    for (const auto& adapter : C::allSpecs()) {
        SCOPED_TRACE(adapter.id);
        EXPECT_TRUE(ids.insert(adapter.id).second) << "duplicate id";
        // Install paths are made only from table values, so none of them may climb out of the
        // adapters folder.
        EXPECT_TRUE(storepath::isSafeFolderName(adapter.id));
        EXPECT_TRUE(storepath::isSafeFolderName(adapter.version));
        EXPECT_TRUE(storepath::isSafeFolderName(adapter.artifact.filename));
        EXPECT_EQ(adapter.id, lowercased(adapter.id));
        EXPECT_TRUE(adapter.supports(adapter.baseModelID));
        EXPECT_FALSE(adapter.summary.empty());
        EXPECT_GT(adapter.artifact.byteCount, 0);
        EXPECT_TRUE(isPinOrUnpinned(adapter.artifact.sha256, 64));
        for (const auto& companion : adapter.companionFiles) {
            EXPECT_TRUE(storepath::isSafeFolderName(companion.artifact.filename));
            EXPECT_TRUE(isPinOrUnpinned(companion.artifact.sha256, 64));
        }
        if (adapter.upstreamRevision) {
            EXPECT_TRUE(isPinOrUnpinned(*adapter.upstreamRevision, 40));
            EXPECT_EQ(adapter.version, adapter.upstreamRevision->substr(0, 12));
            // Hub downloads and release pages are addressed at the pinned revision.
            EXPECT_NE(adapter.downloadURL.find("/resolve/" + *adapter.upstreamRevision + "/"),
                      std::string::npos);
            EXPECT_NE(adapter.releaseManifestURL.find(*adapter.upstreamRevision), std::string::npos);
        }
        if (adapter.usageRestriction) {
            EXPECT_FALSE(adapter.usageRestriction->terms.empty());
            for (const auto& term : adapter.usageRestriction->terms) {
                EXPECT_FALSE(term.licenseURL.empty());
                EXPECT_TRUE(isPinOrUnpinned(term.sourceRevision, 40));
            }
        }
    }
    EXPECT_EQ(row(1).version, "22");
    EXPECT_EQ(row(1).upstreamRevision, std::nullopt);
    EXPECT_EQ(row(1).releaseManifestURL.substr(row(1).releaseManifestURL.size() - 12), "release.json");

    std::vector<std::size_t> restricted;
    std::vector<std::size_t> withCompanions;
    for (std::size_t number = 1; number <= 12; ++number) {
        if (row(number).usageRestriction) {
            restricted.push_back(number);
        }
        if (!row(number).companionFiles.empty()) {
            withCompanions.push_back(number);
        }
    }
    EXPECT_EQ(restricted, (std::vector<std::size_t>{3, 11, 12}));
    EXPECT_EQ(withCompanions, (std::vector<std::size_t>{2}));
    EXPECT_EQ(row(2).companionFiles.front().artifact.filename, "adapter_config.json");
    EXPECT_EQ(row(2).companionFiles.front().artifact.byteCount, 1171);
    EXPECT_EQ(row(3).usageRestriction->terms.size(), 2u);
    EXPECT_EQ(row(3).usageRestriction->terms[0].sourceRepoId, "fal/FLUX.2-dev-Turbo");
    EXPECT_EQ(row(11).usageRestriction->terms.at(0).sourceRepoId, "MiniMaxAI/MiniMax-H3");
}

TEST(ManagedAdapterCatalogTest, LookupTrimsAndLowerCasesButMatchesWholeIdsOnly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  QWEN38-27B-PI \n", "qwen38-27b-pi"},
        {"\tLtx25-Pixel-Spatial-Upscaler-X2", "ltx25-pixel-spatial-upscaler-x2"},
        {"qwen38-27b-pi.safetensors", std::nullopt},
        {"qwen38-27b", std::nullopt},
        {"../qwen38-27b-pi", std::nullopt},
        {"qwen38-27b-pi/../qwen38-27b-pi", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto found = C::spec(text);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, expected)
            << "'" << text << "'";
    }
}

TEST(ManagedAdapterCatalogTest, CompatibleBaseModelsFollowTheTable) {
    const std::string bf16 = "video-minimax-h3-fl2va-bf16-mlx";
    const std::string q8 = "video-minimax-h3-fl2va-8bit-mlx";
    for (std::size_t number = 5; number <= 9; ++number) {
        EXPECT_EQ(row(number).compatibleBaseModelIDs, (std::set<std::string>{bf16, q8})) << "row " << number;
    }
    EXPECT_EQ(row(10).compatibleBaseModelIDs, (std::set<std::string>{"video-minimax-h3-ref2va-mlx"}));
    EXPECT_EQ(row(11).compatibleBaseModelIDs,
              (std::set<std::string>{bf16, "video-minimax-h3-fasth3-vsa-datafree-mlx"}));
    EXPECT_TRUE(row(2).supports("vision-chat-q38-27b-4bit"));
    EXPECT_FALSE(row(2).supports("VISION-CHAT-Q38-27B-4BIT"));
}

TEST(ManagedAdapterCatalogTest, AdaptersInstallUnderTheirLocalFileName) {
    const std::filesystem::path root = "/adapters";
    const auto& fastH3 = row(11);
    EXPECT_EQ(fastH3.installDirectory(root), root / fastH3.id / fastH3.version);
    EXPECT_EQ(fastH3.installedFileURL(root).filename(),
              "fastvideo_fasth3_4step_v1_vsa_datafree_rank64.safetensors");
    EXPECT_TRUE(fastH3.downloadURL.ends_with("/vsa-datafree/adapter_model.safetensors?download=true"));
}

TEST(ManagedAdapterCatalogTest, TheQwen38PiAdapterIsRecognisedOnlyByItsExactDefaultPath) {
    const auto exact = row(2).installedFileURL(ZandrelModelPaths::adaptersDir()).string();
    const auto dotted = (ZandrelModelPaths::adaptersDir() / "qwen38-27b-pi" / ".." / "qwen38-27b-pi" /
                         row(2).version / "adapter_model.safetensors")
                            .string();
    EXPECT_TRUE(C::isQwen38PiAdapter(exact));
    EXPECT_FALSE(C::isQwen38PiAdapter(exact + "/"));
    EXPECT_FALSE(C::isQwen38PiAdapter(dotted));
    EXPECT_FALSE(C::isQwen38PiAdapter(" " + exact));
    EXPECT_FALSE(C::isQwen38PiAdapter(row(2).installedFileURL("/elsewhere").string()));
}

class ManagedAdapterInstallTest : public TemporaryFolderTest {
protected:
    std::filesystem::path write(const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // An adapter pinned to files the test makes, laid out like row 2: weights plus a companion.
    ManagedAdapterSpec pinnedAdapter(const std::string& weights, const std::string& configuration) {
        const auto pin = [](const std::string& name, const std::string& bytes) {
            return ModelArtifactPin(name, static_cast<std::int64_t>(bytes.size()), sha256Hex(bytes));
        };
        return ManagedAdapterSpec("fixture-adapter", "Fixture", "0123456789ab", "A fixture.", "base-model",
                                  {}, "peft.lora", "Apache-2.0", "0123456789abcdef0123456789abcdef01234567",
                                  std::nullopt, "", "", pin("adapter_model.safetensors", weights),
                                  {{"", pin("adapter_config.json", configuration)}});
    }
};

TEST_F(ManagedAdapterInstallTest, VerificationNeedsEveryCompanionAndTheIntactMainFile) {
    const std::string weights(4096, 'w');
    const std::string configuration = R"({"r": 64})";
    const auto adapter = pinnedAdapter(weights, configuration);
    const auto folder = adapter.installDirectory(folder_);

    // Main file present and intact, companion missing: not installed.
    write(folder / "adapter_model.safetensors", weights);
    EXPECT_FALSE(adapter.isInstalled(folder_));
    try {
        adapter.verifiedInstalledFileURL(folder_);
        FAIL() << "verified without its companion";
    } catch (const ModelArtifactVerificationError& error) {
        EXPECT_EQ(error.errorCase(), ModelArtifactVerificationErrorCase::missing);
        EXPECT_EQ(error.path(), (folder / "adapter_config.json").string());
    }

    write(folder / "adapter_config.json", configuration);
    EXPECT_TRUE(adapter.isInstalled(folder_));
    EXPECT_EQ(adapter.verifiedInstalledFileURL(folder_), folder / "adapter_model.safetensors");

    std::string damaged = weights;
    damaged[100] = 'x';
    write(folder / "adapter_model.safetensors", damaged);
    EXPECT_FALSE(adapter.isInstalled(folder_));
}

TEST_F(ManagedAdapterInstallTest, AnUnpinnedReleaseNeverVerifies) {
    // The right name and size are not enough while the digest is still open.
    const auto& pi = row(2);
    write(pi.installDirectory(folder_) / "adapter_config.json", std::string(1171, 'c'));
    if (pi.companionFiles.front().artifact.sha256 == C::unpinned) {
        try {
            pi.verifiedInstalledFileURL(folder_);
            FAIL() << "an unpinned companion verified";
        } catch (const ModelArtifactVerificationError& error) {
            EXPECT_EQ(error.errorCase(), ModelArtifactVerificationErrorCase::checksumMismatch);
            EXPECT_NE(std::string(error.what()).find("expected unpinned"), std::string::npos) << error.what();
        }
    }
}

class ManagedAdapterArgumentTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    std::filesystem::path adapters() const { return folder_ / "adapters"; }

    std::filesystem::path previous_;
};

TEST_F(ManagedAdapterArgumentTest, BlankOrMissingArgumentsNameNoAdapter) {
    for (const std::optional<std::string>& argument :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" \t\n ")}) {
        EXPECT_EQ(ManagedAdapterArgumentResolver::resolve(argument, "vision-chat-q38-27b", adapters(), true),
                  std::nullopt);
    }
}

TEST_F(ManagedAdapterArgumentTest, CatalogIdsResolveToTheirInstallPathWithoutVerificationWhenNotRequired) {
    const auto resolved = ManagedAdapterArgumentResolver::resolve(
        " QWEN38-27B-PI ", "vision-chat-q38-27b-4bit", adapters(), false);
    EXPECT_EQ(resolved, row(2).installedFileURL(adapters()).string());
    EXPECT_FALSE(std::filesystem::exists(*resolved));
}

TEST_F(ManagedAdapterArgumentTest, AnIncompatibleBaseModelIsRefusedWithTheCompatibleIdsInAscendingOrder) {
    for (const bool requireInstalled : {false, true}) {
        try {
            ManagedAdapterArgumentResolver::resolve("qwen38-27b-pi", "text-chat-gemma4-12b-4bit", adapters(),
                                                    requireInstalled);
            FAIL() << "accepted an incompatible base model";
        } catch (const ManagedAdapterResolutionError& error) {
            EXPECT_EQ(error.errorCase(), ResolutionCase::incompatibleBaseModel);
            EXPECT_STREQ(
                error.what(),
                "Adapter qwen38-27b-pi requires base model vision-chat-q38-27b or vision-chat-q38-27b-4bit, "
                "not text-chat-gemma4-12b-4bit.");
            EXPECT_EQ(error.compatibleBaseModelIDs(), "vision-chat-q38-27b or vision-chat-q38-27b-4bit");
            EXPECT_EQ(error.requestedBaseModelID(), "text-chat-gemma4-12b-4bit");
        }
    }
}

TEST_F(ManagedAdapterArgumentTest, AMissingInstallIsReportedWithThePathAndThePullCommand) {
    const auto& pi = row(2);
    const auto expectedPath = pi.installedFileURL(adapters()).string();
    const auto missing = (pi.installDirectory(adapters()) / "adapter_config.json").string();
    const std::string expectedMessage =
        "Adapter qwen38-27b-pi is not installed and verified at " + expectedPath +
        ". Run `zandrel adapter pull qwen38-27b-pi`. Pinned model artifact is missing: " + missing;
    const auto check = [&](const auto& call) {
        try {
            call();
            FAIL() << "resolved an adapter that is not installed";
        } catch (const ManagedAdapterResolutionError& error) {
            EXPECT_EQ(error.errorCase(), ResolutionCase::notInstalled);
            EXPECT_EQ(error.what(), expectedMessage);
            EXPECT_EQ(error.expectedPath(), expectedPath);
        }
    };
    check([&] {
        ManagedAdapterArgumentResolver::resolve("qwen38-27b-pi", "vision-chat-q38-27b", adapters(), true);
    });
    check([&] { C::resolveInstalledReference("qwen38-27b-pi", "vision-chat-q38-27b", adapters()); });
}

TEST_F(ManagedAdapterArgumentTest, OtherTextsArePathsMadeAbsoluteAndNormalisedAndNeverReachTheCatalog) {
    const std::string current = storepath::standardized(std::filesystem::current_path()).string();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"loras/../my-adapter.safetensors", current + "/my-adapter.safetensors"},
        {" ./loras/style.safetensors ", current + "/loras/style.safetensors"},
        {"/srv/adapters/./a/../b.safetensors", "/srv/adapters/b.safetensors"},
        // Spellings that walk through a folder named like an id are paths, not catalog ids.
        {"qwen38-27b-pi/../qwen38-27b-pi", current + "/qwen38-27b-pi"},
        {"../qwen38-27b-pi",
         storepath::standardized(std::filesystem::current_path().parent_path()).string() + "/qwen38-27b-pi"},
    };
    for (const auto& [argument, expected] : cases) {
        for (const bool requireInstalled : {false, true}) {
            EXPECT_EQ(ManagedAdapterArgumentResolver::resolve(argument, "text-chat-gemma4-12b-4bit",
                                                              adapters(), requireInstalled),
                      expected)
                << argument;
        }
        EXPECT_EQ(C::resolveInstalledReference(argument, "text-chat-gemma4-12b-4bit", adapters()),
                  std::nullopt);
    }
}

TEST_F(ManagedAdapterArgumentTest, ACatalogIdWinsOverALocalFileOfTheSameName) {
    std::ofstream(folder_ / "qwen38-27b-pi") << "a local file";
    EXPECT_EQ(
        ManagedAdapterArgumentResolver::resolve("qwen38-27b-pi", "vision-chat-q38-27b", adapters(), false),
        row(2).installedFileURL(adapters()).string());
}

}  // namespace
}  // namespace zandrel
