#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "store/StorePath.hpp"

// The image, speech, music, sound-effect and audio tables: the rules their rows follow, not the
// rows one by one.
namespace zandrel {
namespace {

namespace Catalog = ManagedModelCatalog;
using Category = ManagedModelCategory;
using Family = ZandrelModelManifest::Family;

struct Area {
    const char* name;
    std::function<const std::vector<ManagedModelSpec>&()> table;
    std::size_t count;
    std::string idPrefix;
    std::set<Category> categories;
    // Fixed for every row of the area, where the area fixes it.
    std::optional<Family> family;
    std::set<std::string> restricted;
    std::set<std::string> profiled;
};

const std::vector<Area>& areas() {
    static const std::vector<Area> all{
        {"image",
         Catalog::imageSpecs,
         29,
         "image-",
         {Category::image},
         std::nullopt,
         {"image-nemotron-labs-30b-a3b-q6", "image-nemotron-labs-30b-a3b-q8", "image-nemotron-labs-30b-a3b",
          "image-minimax-h3", "image-flux3-klein", "image-klein-9b", "image-klein-base-9b", "image-flux2-dev",
          "image-flux1-dev", "image-krea2-raw", "image-krea2-turbo", "image-qwen-21", "image-qwen-21-turbo",
          "image-ideogram4-sdnq-uint4"},
         {}},
        {"speech",
         Catalog::speechSpecs,
         14,
         "speech-",
         {Category::audio, Category::speechASR, Category::speechTTS, Category::speechDiarization},
         std::nullopt,
         {"speech-asr-nemotron-35-transcribe", "speech-asr-nemotron-35-transcribe-bf16", "speech-tts-drama-3",
          "speech-tts-breeze-2", "speech-diarization-nemotron3"},
         {"speech-tts-varidi-31m", "speech-tts-breeze-2", "speech-tts-qwen3-nano",
          "speech-tts-qwen3-customvoice", "speech-asr-qwen3", "speech-asr-parakeet"}},
        {"music",
         Catalog::musicSpecs,
         20,
         "music-",
         {Category::music},
         Family::music,
         {"music-yue2-vae-legacy", "music-sheetsage2", "music-yue2", "music-minimax-music3",
          "music-muscriptor-small", "music-muscriptor-medium", "music-muscriptor-large"},
         {}},
        {"sound effect",
         Catalog::soundEffectSpecs,
         7,
         "sfx-",
         {Category::sfx},
         Family::sfx,
         {"sfx-woosh-dflow", "sfx-woosh-flow", "sfx-woosh-clap", "sfx-woosh-synchformer",
          "sfx-woosh-vflow-8s", "sfx-woosh-dvflow-8s", "sfx-mmaudio-large-44k-v2"},
         {}},
        {"audio", Catalog::audioSpecs, 5, "audio-", {Category::audio}, Family::audio, {}, {}},
    };
    return all;
}

// Every image row is profiled: the companion rule gives image models a profile.
std::set<std::string> expectedProfiled(const Area& area) {
    if (std::string(area.name) != "image") {
        return area.profiled;
    }
    std::set<std::string> ids;
    for (const auto& spec : area.table()) {
        ids.insert(spec.id());
    }
    return ids;
}

const ManagedModelSpec& spec(const std::string& id) {
    for (const auto& area : areas()) {
        for (const auto& candidate : area.table()) {
            if (candidate.id() == id) {
                return candidate;
            }
        }
    }
    throw std::out_of_range(id);
}

bool isHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A hub source follows a pinned commit (absent while the catalog has not fixed it) or a branch.
bool isRevisionOrUnpinned(const std::optional<std::string>& revision) {
    return !revision || *revision == "main" || isHex(*revision, 40);
}

std::optional<std::string> upstreamText(const ManagedModelSpec& record) {
    return record.manifestTemplate()->upstream.resolve(record);
}

TEST(MediaModelCatalog, EachAreaHoldsItsRowsUnderManagedIdsOfItsOwn) {
    std::set<std::string> seen;
    for (const auto& area : areas()) {
        SCOPED_TRACE(area.name);
        EXPECT_EQ(area.table().size(), area.count);
        EXPECT_EQ(&area.table(), &area.table()) << "built once";
        for (const auto& record : area.table()) {
            SCOPED_TRACE(record.id());
            EXPECT_TRUE(seen.insert(record.id()).second);
            EXPECT_TRUE(record.id().starts_with(area.idPrefix));
            EXPECT_TRUE(record.modelID().has_value());
            EXPECT_TRUE(area.categories.contains(record.category()));
            EXPECT_TRUE(record.resolutionFallbackIDs().empty());
            EXPECT_EQ(record.aliasKind(), ManagedModelAliasKind::none);
            EXPECT_FALSE(record.installShape().isSingleFile());
            ASSERT_TRUE(record.manifestTemplate().has_value());
            ASSERT_TRUE(record.capability().has_value());
            EXPECT_FALSE(record.capability()->title.empty());
            EXPECT_FALSE(record.capability()->summary.empty());
            EXPECT_LE(record.capability()->minimumUnifiedMemoryGB,
                      record.capability()->recommendedUnifiedMemoryGB);
            if (area.family) {
                EXPECT_EQ(record.manifestTemplate()->family, area.family);
            }
            // No low-rank residuals anywhere in these tables.
            if (const auto& packing = record.manifestTemplate()->quantization) {
                EXPECT_FALSE(packing->svdResidualRank || packing->svdTargets || packing->svdMaxLayers);
            }
        }
    }
    // The image table leads the join.
    ASSERT_GE(Catalog::allSpecs().size(), Catalog::imageSpecs().size());
    EXPECT_TRUE(
        std::equal(Catalog::imageSpecs().begin(), Catalog::imageSpecs().end(), Catalog::allSpecs().begin()));
}

TEST(MediaModelCatalog, ProfilesFollowTheCompanionRuleAndAvailability) {
    for (const auto& area : areas()) {
        SCOPED_TRACE(area.name);
        std::set<std::string> profiled;
        for (const auto& record : area.table()) {
            if (record.apiProfile()) {
                profiled.insert(record.id());
                EXPECT_EQ(record.apiProfile(),
                          ManagedModelAPIProfile::companion(record.id(), record.category()));
                EXPECT_EQ(record.apiAvailability(), ManagedModelAPIAvailability::served);
            }
        }
        EXPECT_EQ(profiled, expectedProfiled(area));
    }
    // Served without a profile: the categories the companion rule leaves out.
    EXPECT_EQ(spec("speech-diarization-nemotron3").apiAvailability(), ManagedModelAPIAvailability::served);
    EXPECT_EQ(spec("music-acestep").apiAvailability(), ManagedModelAPIAvailability::served);
    EXPECT_EQ(spec("audio-enhance-universr-audio").apiAvailability(), ManagedModelAPIAvailability::served);
    // Command-line only even though their category would be profiled.
    EXPECT_EQ(spec("speech-asr-rarezad").apiAvailability(), ManagedModelAPIAvailability::cliOnly);
    EXPECT_TRUE(spec("speech-asr-rarezad").runtimeAutoDownloadAllowed());
    EXPECT_EQ(spec("speech-zavi-4b").category(), Category::audio);
}

TEST(MediaModelCatalog, TermsAreAskedForExactlyWhereALicenceRequiresThem) {
    for (const auto& area : areas()) {
        SCOPED_TRACE(area.name);
        std::set<std::string> restricted;
        for (const auto& record : area.table()) {
            const auto& restriction = record.usageRestriction();
            if (!restriction) {
                continue;
            }
            restricted.insert(record.id());
            SCOPED_TRACE(record.id());
            EXPECT_FALSE(restriction->summary.empty());
            ASSERT_FALSE(restriction->terms.empty());
            EXPECT_TRUE(restriction->licenseURL().starts_with("https://"));
            for (const auto& term : restriction->terms) {
                EXPECT_FALSE(term.component.empty() || term.license.empty() || term.summary.empty());
                EXPECT_NE(term.sourceRepoId.find('/'), std::string::npos);
                EXPECT_TRUE(term.sourceRevision == catalogsource::unpinned || isHex(term.sourceRevision, 40))
                    << term.sourceRevision;
                EXPECT_TRUE(term.licenseURL.starts_with("https://")) << term.licenseURL;
            }
        }
        EXPECT_EQ(restricted, area.restricted);
    }
}

TEST(MediaModelCatalog, SourcesArePinnedOrFollowABranchAndStayInsideTheInstall) {
    for (const auto& area : areas()) {
        for (const auto& record : area.table()) {
            SCOPED_TRACE(record.id());
            if (const auto& source = record.hubFallback()) {
                EXPECT_TRUE(isRevisionOrUnpinned(source->revision));
                EXPECT_FALSE(source->patterns.empty());
                EXPECT_EQ(source->filePath, std::nullopt);
                EXPECT_GT(record.estimatedDownloadBytes().value_or(0), 0);
                EXPECT_FALSE(record.defaultCLICommands().empty() && record.id() != "audio-auk-thinker");
            }
            for (const auto& mount : record.mountedHubFallbacks()) {
                EXPECT_TRUE(storepath::isSafeRelativePath(mount.destinationPath)) << mount.destinationPath;
                EXPECT_TRUE(isRevisionOrUnpinned(mount.hubFallback.revision));
                EXPECT_TRUE(record.hubFallback().has_value());
            }
        }
    }
}

TEST(MediaModelCatalog, RowsThatShareAnUpstreamStateShareOneCommit) {
    const auto hubOf = [](const std::string& id) { return *spec(id).hubFallback(); };

    // The Klein base 9B borrows its shared parts from the converted 9B download.
    for (const auto& mount : spec("image-klein-base-9b").mountedHubFallbacks()) {
        EXPECT_EQ(mount.hubFallback.repoId, hubOf("image-klein-9b").repoId);
        EXPECT_EQ(mount.hubFallback.revision, hubOf("image-klein-9b").revision);
    }
    EXPECT_EQ(spec("image-klein-base-9b").mountedHubFallbacks().size(), 4u);
    EXPECT_EQ(hubOf("image-qwen-edit-2511"), hubOf("image-qwen-edit-2511-lightning"));
    EXPECT_EQ(spec("image-qwen-edit-2511-lightning").mountedHubFallbacks().at(0).destinationPath,
              "lightning");

    // The community packs keep the terms of the unconverted NVIDIA release, and differ from each
    // other only in what their expert width changes.
    const auto& original = spec("image-nemotron-labs-30b-a3b");
    const auto& q6 = spec("image-nemotron-labs-30b-a3b-q6");
    const auto& q8 = spec("image-nemotron-labs-30b-a3b-q8");
    for (const auto* pack : {&q6, &q8}) {
        EXPECT_EQ(pack->usageRestriction(), original.usageRestriction());
        EXPECT_NE(pack->hubFallback()->repoId, original.hubFallback()->repoId);
        EXPECT_EQ(pack->hubFallback()->repoId, pack->upstreamRepoId());
    }
    EXPECT_EQ(original.usageRestriction()->terms.at(0).sourceRepoId, original.hubFallback()->repoId);
    EXPECT_EQ(q6.hubFallback()->patterns, q8.hubFallback()->patterns);
    EXPECT_EQ(q6.validationKind(), q8.validationKind());
    EXPECT_EQ(q6.defaultCLICommands(), q8.defaultCLICommands());
    EXPECT_EQ(q6.apiProfile(), q8.apiProfile());
    auto q6Manifest = *q6.manifestTemplate();
    auto q8Manifest = *q8.manifestTemplate();
    EXPECT_NE(q6Manifest.precision, q8Manifest.precision);
    EXPECT_NE(q6Manifest.quantization, q8Manifest.quantization);
    q6Manifest.precision = q8Manifest.precision;
    q6Manifest.quantization = q8Manifest.quantization;
    EXPECT_EQ(q6Manifest, q8Manifest);

    for (const auto& group : std::vector<std::vector<std::string>>{
             {"music-acestep", "music-acestep-xl-base", "music-acestep-xl-sft", "music-acestep-xl-turbo",
              "music-acestep-xl-turbo-lm4b", "music-acestep-lm-1.7b"},
             {"music-magenta-rt2-small", "music-magenta-rt2-base"},
             {"music-separate-bs-roformer-ruzoru-1297", "music-separate-bs-roformer-4stem",
              "music-separate-mel-roformer-dereverb", "music-separate-mel-roformer-denoise"},
             {"sfx-woosh-dflow", "sfx-woosh-flow", "sfx-woosh-clap", "sfx-woosh-vflow-8s",
              "sfx-woosh-dvflow-8s"},
             {"sfx-woosh-synchformer", "sfx-mmaudio-large-44k-v2"},
         }) {
        for (const auto& id : group) {
            EXPECT_EQ(hubOf(id).repoId, hubOf(group.front()).repoId) << id;
            EXPECT_EQ(hubOf(id).revision, hubOf(group.front()).revision) << id;
        }
    }
    const auto& planner = spec("music-acestep-xl-turbo-lm4b").mountedHubFallbacks().at(1).hubFallback;
    EXPECT_EQ(planner.repoId, hubOf("music-acestep-lm-4b").repoId);
    EXPECT_EQ(planner.revision, hubOf("music-acestep-lm-4b").revision);
    EXPECT_EQ(spec("sfx-woosh-clap").usageRestriction(), spec("sfx-woosh-dflow").usageRestriction());
}

TEST(MediaModelCatalog, ManifestsRecordTheUpstreamTheirSourceRuleNames) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        // A branch source without an upstream revision records the bare repository...
        {"image-klein-max", "black-forest-labs/FLUX.2-klein-4B"},
        {"image-klein-base", "black-forest-labs/FLUX.2-klein-base-4B"},
        // ...one that records the branch writes it.
        {"image-bonsai-binary", "dizuz-ml/rerevu-image-binary-4B-mlx-1bit@main"},
        {"image-zimage-base", "Tongyi-MAI/Z-Image@main"},
        {"image-zimage-max", "Tongyi-MAI/Z-Image-Turbo"},
        {"image-klein-9b", "black-forest-labs/FLUX.2-klein-9B"},
        {"image-sensenova-u1-5-8b-mot", "OpenSenseNova/SenseNova-U1"},
        {"image-klein-shared", std::nullopt},
        {"sfx-woosh-dflow", "SonyResearch/Woosh@v1.0.0"},
        {"music-acestep-xl-base", "ACE-Step/acestep-v15-xl-base"},
        {"music-acestep-xl-turbo-lm4b", "ACE-Step/acestep-v15-xl-turbo"},
        {"speech-tts-qwen3-nano", "Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign"},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(upstreamText(spec(id)), expected) << id;
    }
    // Conversions record the release they were converted from.
    const auto& drama = spec("speech-tts-drama-3");
    EXPECT_TRUE(upstreamText(drama)->starts_with("fishaudio/drama-3"));
    EXPECT_NE(drama.hubFallback()->repoId, *drama.upstreamRepoId());
    EXPECT_EQ(drama.usageRestriction()->terms.at(0).sourceRepoId, "fishaudio/drama-3");
    EXPECT_EQ(spec("music-acestep-xl-turbo-lm4b").upstreamRepoId(),
              "ACE-Step/acestep-v15-xl-turbo + ACE-Step/acestep-5Hz-lm-4B");
    for (const auto& id : {"audio-auk-base", "audio-auk-flash"}) {
        EXPECT_EQ(spec(id).upstreamRepoId(), "Tencent-Hunyuan/AuK");
        EXPECT_EQ(spec(id).upstreamRevision(), spec("audio-auk-base").upstreamRevision());
    }
}

TEST(MediaModelCatalog, TheSharedKleinComponentsCannotBeDownloaded) {
    const auto& shared = spec("image-klein-shared");
    EXPECT_FALSE(shared.hasAnyManagedDownloadSource());
    EXPECT_EQ(shared.upstreamRepoId(), std::nullopt);
    EXPECT_EQ(shared.estimatedDownloadBytes(), std::nullopt);
    EXPECT_TRUE(shared.defaultCLICommands().empty());
    const auto& manifest = *shared.manifestTemplate();
    EXPECT_EQ(manifest.tier, std::nullopt);
    EXPECT_EQ(manifest.variant, std::nullopt);
    EXPECT_EQ(manifest.defaults, std::nullopt);
    EXPECT_EQ(manifest.precision, ZandrelModelManifest::Precision::unknown);
    // The Klein installs that fall back to it name it.
    const auto& borrowed = spec("image-klein-max").manifestTemplate()->components->vae;
    ASSERT_TRUE(borrowed.has_value());
    const auto& candidates = std::get<ManifestComponentRef::AnyOf>(borrowed->kind).candidates;
    EXPECT_EQ(candidates.at(1), ManifestComponentRef::model("image-klein-shared", "vae"));
}

TEST(MediaModelCatalog, CapabilityListsAreEmptyOnlyWhereTheModelDeclaresNone) {
    const std::set<std::string> declaresNone{"music-yue2-vae-legacy", "audio-auk-base", "audio-auk-flash",
                                             "audio-auk-thinker"};
    std::set<std::string> empty;
    for (const auto& area : areas()) {
        for (const auto& record : area.table()) {
            const auto& supports = record.manifestTemplate()->supports;
            ASSERT_TRUE(supports.has_value()) << record.id();
            if (supports->empty()) {
                empty.insert(record.id());
            }
        }
    }
    EXPECT_EQ(empty, declaresNone);
}

TEST(MediaModelCatalog, DefaultsKeepThePrecisionTheCheckpointsShipWith) {
    for (const char* id : {"image-krea2-raw", "image-krea2-turbo"}) {
        const auto shift = spec(id).manifestTemplate()->defaults->sigmaShift;
        EXPECT_EQ(shift, static_cast<double>(1.15f)) << id;
        EXPECT_NE(shift, 1.15) << id;
    }
    EXPECT_EQ(spec("music-minimax-music3").manifestTemplate()->defaults->cfg, 1.7);
    EXPECT_EQ(spec("audio-enhance-universr-audio").manifestTemplate()->defaults,
              (ZandrelModelManifest::Defaults{4, 1.5, std::nullopt}));
}

TEST(MediaModelCatalog, GeneratedFileListsNameEveryShard) {
    const auto patternsOf = [](const std::string& id) { return spec(id).hubFallback()->patterns; };
    const auto contains = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    const auto pack = patternsOf("image-nemotron-labs-30b-a3b-q6");
    EXPECT_EQ(pack.size(), 9u + 52u + 3u);
    EXPECT_TRUE(contains(pack, "layers-00.safetensors") && contains(pack, "layers-51.safetensors"));
    EXPECT_FALSE(contains(pack, "layers-52.safetensors"));
    EXPECT_EQ(pack, patternsOf("image-nemotron-labs-30b-a3b-q8"));

    const auto original = patternsOf("image-nemotron-labs-30b-a3b");
    EXPECT_EQ(original.size(), 8u + 32u + 3u);
    EXPECT_TRUE(contains(original, "model-00001-of-00032.safetensors"));
    EXPECT_TRUE(contains(original, "model-00032-of-00032.safetensors"));

    const auto transcribe = patternsOf("speech-asr-nemotron-35-transcribe");
    EXPECT_EQ(transcribe.size(), 6u + 29u + 10u);
    EXPECT_TRUE(contains(transcribe, "model-00029-of-00029.safetensors"));
    EXPECT_TRUE(contains(transcribe, "ZANDREL_CONVERSION.json") &&
                contains(transcribe, "zandrel_model.json"));

    EXPECT_EQ(patternsOf("music-magenta-rt2-small").front(), "models/mrt2_small/mrt2_small.mlxfn");
    EXPECT_EQ(patternsOf("audio-enhance-ap-bwe-16kto48k"),
              (std::vector<std::string>{"weights/16kto48k/g_16kto48k.zip", "weights/16kto48k/config.json",
                                        "LICENSE.txt", "weights_LICENSE.txt"}));
}

TEST(MediaModelCatalog, CompanionsNameModelsTheCatalogKnows) {
    for (const auto& area : areas()) {
        for (const auto& record : area.table()) {
            for (const auto& companion : record.companionModelIDs()) {
                EXPECT_TRUE(Catalog::specForExactID(companion).has_value())
                    << record.id() << " -> " << companion;
            }
        }
    }
    EXPECT_EQ(spec("audio-auk-flash").companionModelIDs(), (std::vector<std::string>{"audio-auk-thinker"}));
}

}  // namespace
}  // namespace zandrel
