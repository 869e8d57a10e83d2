#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogsource::personalRepository;
using catalogsource::PinnedCommit;
using mediarows::defaults;
using mediarows::pinnedHub;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit aukCommit = std::nullopt;
constexpr PinnedCommit aukFlashCommit = std::nullopt;
// Both AuK releases come from one state of the code repository.
constexpr PinnedCommit aukUpstreamCommit = std::nullopt;
constexpr PinnedCommit qwenOmniCommit = std::nullopt;
constexpr PinnedCommit apBWECommit = std::nullopt;
constexpr PinnedCommit apBWECodeCommit = std::nullopt;
constexpr PinnedCommit univerSRCommit = std::nullopt;
constexpr PinnedCommit univerSRCodeCommit = std::nullopt;

// The files the enhancement runtimes verify after download; the catalog fetches them by name.
struct PinnedFile {
    std::string_view name;
    std::int64_t bytes;
};

constexpr std::array apBWEFiles{
    PinnedFile{"weights/16kto48k/g_16kto48k.zip", 119097961},
    PinnedFile{"weights/16kto48k/config.json", 515},
    PinnedFile{"LICENSE.txt", 1066},
    PinnedFile{"weights_LICENSE.txt", 175},
};

constexpr std::array univerSRFiles{
    PinnedFile{"pytorch_model.bin", 229072395},
    PinnedFile{"config.yaml", 533},
    PinnedFile{"README.md", 1406},
};

constexpr std::int64_t apBWEDownloadBytes = 119099717;
constexpr std::int64_t univerSRDownloadBytes = 229074334;

template <std::size_t count>
constexpr std::int64_t totalBytes(const std::array<PinnedFile, count>& files) {
    std::int64_t total = 0;
    for (const auto& file : files) {
        total += file.bytes;
    }
    return total;
}

// The estimates are exactly what the pinned files weigh.
static_assert(totalBytes(apBWEFiles) == apBWEDownloadBytes);
static_assert(totalBytes(univerSRFiles) == univerSRDownloadBytes);

template <std::size_t count>
std::vector<std::string> patternsOf(const std::array<PinnedFile, count>& files) {
    std::vector<std::string> patterns;
    for (const auto& file : files) {
        patterns.emplace_back(file.name);
    }
    return patterns;
}

ManagedModelManifestTemplate audioManifest(Engine engine, Tier tier,
                                           std::optional<ZandrelModelManifest::Defaults> steps,
                                           std::vector<Capability> supports, Upstream upstream) {
    return {.engine = engine,
            .family = ZandrelModelManifest::Family::audio,
            .tier = tier,
            .variant = ZandrelModelManifest::Variant::standard,
            .precision = ZandrelModelManifest::Precision::fp32,
            .defaults = std::move(steps),
            .supports = std::move(supports),
            .upstream = std::move(upstream)};
}

std::vector<ManagedModelSpec> buildAudioSpecs() {
    const std::string apBWERepository = personalRepository("AP-BWE");
    const std::string univerSRRepository = personalRepository("universr-audio");
    return catalogrows::specsFrom({
        {.id = "audio-auk-base",
         .category = ManagedModelCategory::audio,
         .installShape = ManagedModelInstallShape::directoryRoot(),
         .hubFallback = pinnedHub("tencent/AuK", aukCommit,
                                  {"auk_base.safetensors", "vae.safetensors", "config.yaml", "LICENSE"}),
         .upstreamRepoId = "Tencent-Hunyuan/AuK",
         .upstreamRevision = catalogsource::revision(aukUpstreamCommit),
         .validationKind = Validation::auk,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 6759534659,
         .defaultCLICommands = {"audio edit"},
         .companionModelIDs = {"audio-auk-thinker"},
         .apiAvailability = ManagedModelAPIAvailability::cliOnly,
         .manifestTemplate = audioManifest(Engine::auk, Tier::base, std::nullopt, {}, Upstream::spec()),
         .capability =
             display("AuK base (experimental)",
                     "Native instruction-conditioned speech generation and editing; requires "
                     "audio-auk-thinker. Bounded FP32 checkpoint qualification passed on Apple Silicon.",
                     24, 32)},
        {.id = "audio-auk-flash",
         .category = ManagedModelCategory::audio,
         .installShape = ManagedModelInstallShape::directoryRoot(),
         .hubFallback = pinnedHub("tencent/AuK-Flash", aukFlashCommit,
                                  {"auk_flash.safetensors", "vae.safetensors", "config.yaml", "LICENSE"}),
         .upstreamRepoId = "Tencent-Hunyuan/AuK",
         .upstreamRevision = catalogsource::revision(aukUpstreamCommit),
         .validationKind = Validation::auk,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 6759534671,
         .defaultCLICommands = {"audio edit"},
         .companionModelIDs = {"audio-auk-thinker"},
         .apiAvailability = ManagedModelAPIAvailability::cliOnly,
         .manifestTemplate = audioManifest(Engine::auk, Tier::small, std::nullopt, {}, Upstream::spec()),
         .capability =
             display("AuK Flash (experimental)",
                     "Native four-step speech generation and editing; requires audio-auk-thinker. Bounded "
                     "FP32 checkpoint qualification passed on Apple Silicon.",
                     24, 32)},
        // AuK conditions on two of the checkpoint's three weight shards only.
        {.id = "audio-auk-thinker",
         .category = ManagedModelCategory::audio,
         .installShape = ManagedModelInstallShape::directoryRoot(),
         .hubFallback = pinnedHub(
             "Qwen/Qwen2.5-Omni-3B", qwenOmniCommit,
             {"model-00001-of-00003.safetensors", "model-00002-of-00003.safetensors", "*.json", "LICENSE"}),
         .upstreamRepoId = "Qwen/Qwen2.5-Omni-3B",
         .upstreamRevision = catalogsource::revision(qwenOmniCommit),
         .validationKind = Validation::aukThinker,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 10009109352,
         .apiAvailability = ManagedModelAPIAvailability::cliOnly,
         .manifestTemplate = audioManifest(Engine::auk, Tier::small, std::nullopt, {}, Upstream::spec()),
         .capability =
             display("AuK Qwen encoder",
                     "Qwen2.5-Omni-3B text/audio conditioning checkpoint for AuK; not a standalone audio "
                     "generator.",
                     24, 32)},
        {.id = "audio-enhance-ap-bwe-16kto48k",
         .category = ManagedModelCategory::audio,
         .installShape = ManagedModelInstallShape::directoryRoot(),
         .hubFallback = pinnedHub(apBWERepository, apBWECommit, patternsOf(apBWEFiles)),
         // The code repository the weights were published with, under another person's account.
         .upstreamRepoId = personalRepository("AP-BWE"),
         .upstreamRevision = catalogsource::revision(apBWECodeCommit),
         .validationKind = Validation::apBWE,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = apBWEDownloadBytes,
         .defaultCLICommands = {"audio enhance"},
         .manifestTemplate = audioManifest(Engine::apBWE, Tier::small, std::nullopt,
                                           {Capability::audioEnhancement}, Upstream::specPinned()),
         .capability =
             display("AP-BWE speech bandwidth extension",
                     "Extends 16 kHz narrowband speech to 48 kHz with native MLX inference.", 8, 16)},
        {.id = "audio-enhance-universr-audio",
         .category = ManagedModelCategory::audio,
         .installShape = ManagedModelInstallShape::directoryRoot(),
         .hubFallback = pinnedHub(univerSRRepository, univerSRCommit, patternsOf(univerSRFiles)),
         .upstreamRepoId = personalRepository("UniverSR"),
         .upstreamRevision = catalogsource::revision(univerSRCodeCommit),
         .validationKind = Validation::univerSR,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = univerSRDownloadBytes,
         .defaultCLICommands = {"audio enhance"},
         .manifestTemplate = audioManifest(Engine::univerSR, Tier::small, defaults(4, 1.5),
                                           {Capability::audioEnhancement}, Upstream::specPinned()),
         .capability =
             display("UniverSR general audio",
                     "Extends 8, 12, 16, or 24 kHz speech, music, and sound effects to 48 kHz with native "
                     "MLX inference.",
                     8, 16)},
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& audioSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildAudioSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
