#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogsource::PinnedCommit;
using mediarows::branchHub;
using mediarows::pinnedHub;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit embeddingGemma2Commit = std::nullopt;
constexpr PinnedCommit embeddingGemma2CoreMLCommit = std::nullopt;
constexpr PinnedCommit qwen3VLEmbeddingCommit = std::nullopt;
constexpr PinnedCommit glinerCommit = std::nullopt;
constexpr PinnedCommit rivoCommit = std::nullopt;
constexpr PinnedCommit dizuCommit = std::nullopt;
constexpr PinnedCommit dizuFlashCommit = std::nullopt;
constexpr PinnedCommit dizuOmniCommit = std::nullopt;

constexpr std::string_view mainBranch = "main";

struct UtilityTemplate {
    Engine engine;
    Family family;
    Tier tier;
    Precision precision;
    std::vector<Capability> supports;
    Components components = ManagedModelComponentPresets::rootText();
};

ManagedModelManifestTemplate utilityManifest(UtilityTemplate row) {
    return {.engine = row.engine,
            .family = row.family,
            .tier = row.tier,
            .variant = ZandrelModelManifest::Variant::standard,
            .precision = row.precision,
            .supports = std::move(row.supports),
            .components = std::move(row.components),
            .upstream = Upstream::spec()};
}

// A folder-installed entry whose upstream is its own hub source.
struct UtilityRow {
    std::string id;
    ManagedModelCategory category;
    Validation validation;
    HubFallbackConfig hub;
    bool autoDownload;
    std::int64_t bytes;
    std::vector<std::string> commands;
    ManagedModelAPIAvailability api;
    UtilityTemplate manifest;
    ManagedModelCapabilityMetadata capability;
};

ManagedModelSpec::Fields utility(UtilityRow row) {
    return {.id = std::move(row.id),
            .category = row.category,
            .installShape = ManagedModelInstallShape::directoryRoot(),
            .hubFallback = row.hub,
            .upstreamRepoId = row.hub.repoId,
            .upstreamRevision = row.hub.revision,
            .validationKind = row.validation,
            .runtimeAutoDownloadAllowed = row.autoDownload,
            .estimatedDownloadBytes = row.bytes,
            .defaultCLICommands = std::move(row.commands),
            .apiAvailability = row.api,
            .manifestTemplate = utilityManifest(std::move(row.manifest)),
            .capability = std::move(row.capability)};
}

constexpr auto served = ManagedModelAPIAvailability::served;
constexpr auto cliOnly = ManagedModelAPIAvailability::cliOnly;

std::vector<ManagedModelSpec> baseTextUtilitySpecs() {
    const std::string coder = "Qwen/Qwen3-Coder-Next-GGUF";
    ManagedModelSpec::Fields code{
        .id = "text-code-qwen3",
        .category = ManagedModelCategory::textCode,
        .installShape = ManagedModelInstallShape::singleFile("text-code-qwen3.gguf"),
        .hubFallback =
            HubFallbackConfig{coder,
                              std::string(mainBranch),
                              {"Qwen3-Coder-Next-Q4_K_M/*"},
                              "Qwen3-Coder-Next-Q4_K_M/Qwen3-Coder-Next-Q4_K_M-00001-of-00004.gguf"},
        .upstreamRepoId = coder,
        .upstreamRevision = std::string(mainBranch),
        .validationKind = Validation::codegenGGUF,
        .aliasKind = ManagedModelAliasKind::codegenGGUF,
        .runtimeAutoDownloadAllowed = true,
        .estimatedDownloadBytes = 48410992032,
        .defaultCLICommands = {"text code"},
        .apiProfile = ManagedModelAPIProfile::textCode(32768, 4096),
        .manifestTemplate = utilityManifest(
            {Engine::qwen3Coder, Family::code, Tier::latest, Precision::int4, {Capability::codeGeneration}}),
        .capability =
            display("Qwen3-Coder Next",
                    "Runs the GGUF Qwen3-Coder Next model through llama.cpp for local coding and agent "
                    "sessions.",
                    64, 96)};

    return catalogrows::specsFrom({
        utility(
            {"text-embed-embeddinggemma2",
             ManagedModelCategory::textEmbed,
             Validation::embeddingGemma2,
             pinnedHub("google/embeddinggemma-2", embeddingGemma2Commit,
                       {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json",
                        "processor_config.json", "preprocessor_config.json"}),
             true,
             1488915288,
             {"text embed"},
             cliOnly,
             {Engine::embeddingGemma2,
              Family::embed,
              Tier::small,
              Precision::bf16,
              {Capability::textEmbedding}},
             display("EmbeddingGemma 2 text and code embeddings",
                     "Native bidirectional Gemma encoder with task prefixes and normalized 128/256/512/768-"
                     "dimensional vectors.",
                     8, 16)}),
        utility(
            {"text-embed-embeddinggemma2-coreml",
             ManagedModelCategory::textEmbed,
             Validation::embeddingGemma2CoreML,
             pinnedHub("FluidInference/embeddinggemma-2-coreml", embeddingGemma2CoreMLCommit,
                       {"EmbeddingGemma2Text.mlpackage/*", "EmbeddingGemma2Vision.mlpackage/*",
                        "EmbeddingGemma2Audio.mlpackage/*", "config.json", "tokenizer.json",
                        "embeddings.bf16", "position_embeddings.f16", "README.md"}),
             false,
             1481911235,
             {"text embed"},
             cliOnly,
             {Engine::embeddingGemma2CoreML,
              Family::embed,
              Tier::small,
              Precision::fp16,
              {Capability::textEmbedding, Capability::multimodalEmbedding}},
             display(
                 "EmbeddingGemma 2 Core ML",
                 "Native Core ML text, image, and audio embeddings on macOS 15 or later; 512-token limit.", 8,
                 16)}),
        std::move(code),
        utility({"text-embed-qwen3-0.6b",
                 ManagedModelCategory::textEmbed,
                 Validation::qwen3Embedding,
                 branchHub("Qwen/Qwen3-Embedding-0.6B", std::string(mainBranch),
                           {"config.json", "config_sentence_transformers.json", "generation_config.json",
                            "modules.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json",
                            "merges.txt", "vocab.json", "1_Pooling/*"}),
                 true,
                 2147483648,
                 {"text embed"},
                 served,
                 {Engine::qwen3Embedding,
                  Family::embed,
                  Tier::latest,
                  Precision::bf16,
                  {Capability::textEmbedding}},
                 display("Text embeddings",
                         "Creates Qwen3 embedding vectors for local search and retrieval workflows.", 8, 16,
                         true)}),
        utility(
            {"vision-embed-qwen3-vl-2b",
             ManagedModelCategory::visionEmbed,
             Validation::qwen3VLEmbedding,
             pinnedHub("Qwen/Qwen3-VL-Embedding-2B", qwen3VLEmbeddingCommit,
                       {"1_Pooling/config.json", "added_tokens.json", "chat_template.jinja", "config.json",
                        "config_sentence_transformers.json", "merges.txt", "model.safetensors",
                        "model.safetensors.index.json", "modules.json", "preprocessor_config.json",
                        "sentence_bert_config.json", "special_tokens_map.json", "tokenizer.json",
                        "tokenizer_config.json", "video_preprocessor_config.json", "vocab.json"}),
             true,
             4266564017,
             {"vision embed"},
             served,
             {Engine::qwen3Embedding,
              Family::embed,
              Tier::small,
              Precision::bf16,
              {Capability::multimodalEmbedding}},
             display("Multimodal embeddings",
                     "Creates shared Qwen3-VL text and image vectors for local retrieval and ranking.", 16,
                     24)}),
        utility(
            {"text-anonymize-privacy-filter",
             ManagedModelCategory::textAnonymize,
             Validation::privacyFilter,
             branchHub("openai/privacy-filter", std::string(mainBranch),
                       {"config.json", "model.safetensors", "model.safetensors.index.json", "tokenizer.json",
                        "tokenizer_config.json", "viterbi_calibration.json"}),
             true,
             2826861317,
             {"text anonymize"},
             served,
             {Engine::openAIPrivacyFilter,
              Family::privacy,
              Tier::latest,
              Precision::bf16,
              {Capability::textAnonymization}},
             display("Text anonymization",
                     "Detects and replaces private text spans before prompts or logs leave a local workflow.",
                     8, 16, true)}),
    });
}

// The PPLX Embed v2 releases: the maker's own repositories, and two quantized conversions.
struct PPLXEmbedV2Release {
    std::string_view id;
    std::string_view convertedRepository;
    PinnedCommit revision;
    bool contextual;
    Precision precision;
    std::int64_t bytes;
    std::string_view title;
    std::string_view summary;
    std::int64_t minimumGB;
    std::int64_t recommendedGB;
};

constexpr PPLXEmbedV2Release pplxEmbedV2Releases[] = {
    {"text-embed-pplx-v2-late-0.6b", "", std::nullopt, false, Precision::fp32, 2400000000,
     "PPLX Embed v2 Late 0.6B",
     "Creates native 128-dimensional token vectors for text and image document retrieval with MaxSim.", 16,
     24},
    {"text-embed-pplx-v2-late-9b", "", std::nullopt, false, Precision::fp32, 33700000000,
     "PPLX Embed v2 Late 9B",
     "Creates native FP32 token vectors for text and image retrieval with the large late encoder.", 64, 96},
    {"text-embed-pplx-v2-context-9b-preview", "", std::nullopt, true, Precision::fp32, 33700000000,
     "PPLX Embed v2 Context 9B Preview",
     "Encodes document chunks together and returns contextual int8 vectors for retrieval.", 64, 96},
    {"text-embed-pplx-v2-late-9b-mixed-4bit", "Ostrevan/pplx-embed-v2-late-9b-MLX-Mixed-4bit", std::nullopt,
     false, Precision::int4, 7400000000, "PPLX Embed v2 Late 9B Mixed Q4/Q8",
     "Native packed token vectors; short text and synthetic image parity validated.", 24, 36},
    {"text-embed-pplx-v2-context-9b-preview-8bit", "Ostrevan/pplx-embed-v2-context-9b-preview-MLX-8bit",
     std::nullopt, true, Precision::int8, 10900000000, "PPLX Embed v2 Context 9B Preview Q8",
     "Native Q8 weights with contextual int8 chunk output; short-input parity validated.", 24, 36},
};

// The maker publishes each release under the id's own name.
std::string pplxEmbedV2Repository(const PPLXEmbedV2Release& release) {
    if (!release.convertedRepository.empty()) {
        return std::string(release.convertedRepository);
    }
    std::string name(release.id.substr(std::string_view("text-embed-").size()));
    name.replace(0, std::string_view("pplx-v2").size(), "pplx-embed-v2");
    return "perplexity-ai/" + name;
}

ManagedModelSpec::Fields pplxEmbedV2Spec(const PPLXEmbedV2Release& release) {
    // Late-interaction encoders embed images as well as text; the contextual ones encode text chunks.
    std::vector<Capability> supports{Capability::textEmbedding};
    if (!release.contextual) {
        supports.push_back(Capability::multimodalEmbedding);
    }
    return utility(
        {std::string(release.id),
         ManagedModelCategory::textEmbed,
         Validation::pplxEmbedV2,
         pinnedHub(pplxEmbedV2Repository(release), release.revision,
                   {"LICENSE*", "README.md", "config.json", "tokenizer.json", "tokenizer_config.json",
                    "special_tokens_map.json", "model.safetensors.index.json", "*.safetensors"}),
         false,
         release.bytes,
         {"text embed"},
         cliOnly,
         {Engine::pplxEmbedV2, Family::embed, Tier::latest, release.precision, std::move(supports)},
         display(std::string(release.title), std::string(release.summary), release.minimumGB,
                 release.recommendedGB)});
}

std::vector<ManagedModelSpec> pplxEmbedV2Specs() {
    std::vector<ManagedModelSpec::Fields> rows;
    for (const auto& release : pplxEmbedV2Releases) {
        rows.push_back(pplxEmbedV2Spec(release));
    }
    return catalogrows::specsFrom(std::move(rows));
}

std::vector<ManagedModelSpec> glinerSpecs() {
    return catalogrows::specsFrom({utility(
        {"text-classify-gliner25-decide",
         ManagedModelCategory::textClassify,
         Validation::gliner25Decide,
         pinnedHub("fastino/GLiNER2.5-Decide", glinerCommit,
                   {"config.json", "encoder_config/config.json", "model.safetensors", "tokenizer.json",
                    "tokenizer_config.json", "special_tokens_map.json"}),
         false,
         1945828140,
         {"text classify", "text extract"},
         served,
         {Engine::gliner25Decide,
          Family::gliner,
          Tier::base,
          Precision::fp32,
          {Capability::textClassification, Capability::textExtraction}},
         display("GLiNER2.5 Decide classification and extraction",
                 "Native DeBERTa classification, entities, relations, and structured extraction; English "
                 "checkpoint.",
                 8, 16)})});
}

// One Rivo repository holds every checkpoint, each in its own sub-folder except the English one.
ManagedModelSpec::Fields rivoSpec(std::string id, const std::string& subfolder, std::int64_t bytes,
                                  ManagedModelCapabilityMetadata capability) {
    const std::string prefix = subfolder.empty() ? "" : subfolder + "/";
    auto row = utility({std::move(id),
                        ManagedModelCategory::textDecide,
                        Validation::rivo,
                        pinnedHub("convaiinnovations/rivo", rivoCommit,
                                  {prefix + "encoder/config.json", prefix + "rl_agent_config.json",
                                   prefix + "model.safetensors", prefix + "tokenizer/tokenizer.json",
                                   prefix + "tokenizer/tokenizer_config.json"}),
                        false,
                        bytes,
                        {"text decide"},
                        served,
                        {Engine::rivo,
                         Family::rivo,
                         Tier::base,
                         Precision::fp16,
                         {Capability::textDecision},
                         Components{.tokenizer = Ref::local(prefix + "tokenizer"),
                                    .textEncoder = Ref::local(subfolder.empty() ? "." : subfolder)}},
                        std::move(capability)});
    row.installShape = ManagedModelInstallShape::structuredRoot();
    return row;
}

std::vector<ManagedModelSpec> rivoSpecs() {
    return catalogrows::specsFrom({
        rivoSpec(
            "text-decide-rivo", "", 846195574,
            display("Rivo English decisions",
                    "Native ModernBERT choice, score, and boolean decisions; English checkpoint.", 8, 16)),
        rivoSpec(
            "text-decide-rivo-multilingual", "multilingual", 678201636,
            display("Rivo multilingual decisions", "Native mmBERT decisions for multilingual text.", 8, 16)),
        rivoSpec("text-decide-rivo-typed-decisions", "typed-decisions", 846195716,
                 display("Rivo typed decisions",
                         "Native English checkpoint fine-tuned on typed-decision workflows.", 8, 16)),
    });
}

ManagedModelSpec::Fields d1Spec(std::string id, const std::string& repository, PinnedCommit commit,
                                Precision precision, std::int64_t bytes,
                                ManagedModelCapabilityMetadata capability) {
    const std::string summary = "D1 uses the custom LFM Open License v1.0; review its terms before use.";
    auto row =
        utility({std::move(id),
                 ManagedModelCategory::textDecide,
                 Validation::d1,
                 pinnedHub(repository, commit,
                           {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors",
                            "model.safetensors.index.json", "model-*.safetensors", "LICENSE", "README.md"}),
                 false,
                 bytes,
                 {"text decide"},
                 cliOnly,
                 {Engine::d1, Family::d1, Tier::base, precision, {Capability::textDecision}},
                 std::move(capability)});
    row.usageRestriction = mediarows::modelRestriction(summary, "LFM Open License v1.0", repository, commit,
                                                       mediarows::hubLicense(repository, commit, "LICENSE"));
    return row;
}

std::vector<ManagedModelSpec> d1Specs() {
    return catalogrows::specsFrom({
        d1Spec(
            "text-decide-d1-3b-bf16", "LiquidAI/d1-3B", std::nullopt, Precision::bf16, 6300000000,
            display("D1-3B decisions",
                    "Native LFM2 choice, score, and yes/no decisions from text, JSON, and images.", 12, 16)),
        d1Spec("text-decide-d1-omni-600m-fp32", "LiquidAI/d1-omni-600M", std::nullopt, Precision::fp32,
               2400000000,
               display("D1 omni decisions",
                       "Native bidirectional decisions from text, JSON, images, or audio.", 8, 16)),
    });
}

std::vector<std::string> dizuFiles() {
    return {"config.json",
            "tokenizer.json",
            "tokenizer_config.json",
            "processor_config.json",
            "joint_head_config.json",
            "joint_head.safetensors",
            "model.safetensors.index.json",
            "model-*.safetensors",
            "LICENSE",
            "README.md"};
}

ManagedModelSpec::Fields dizuSpec(std::string id, const std::string& repository, PinnedCommit commit,
                                  Precision precision, std::int64_t bytes,
                                  ManagedModelCapabilityMetadata capability) {
    return utility({std::move(id),
                    ManagedModelCategory::textDecide,
                    Validation::dizu,
                    pinnedHub(repository, commit, dizuFiles()),
                    false,
                    bytes,
                    {"text decide"},
                    cliOnly,
                    {Engine::dizu, Family::dizu, Tier::base, precision, {Capability::textDecision}},
                    std::move(capability)});
}

std::vector<ManagedModelSpec> dizuSpecs() {
    return catalogrows::specsFrom({
        dizuSpec("text-decide-dizu-4bit", "mlx-community/dizu-4bit", dizuCommit, Precision::int4, 16310666373,
                 display("Dizu structured decisions",
                         "Native Qwen3.5 joint schema decisions from text, JSON, images, or video frames.",
                         32, 64)),
        dizuSpec("text-decide-dizu-flash-4bit", "mlx-community/dizu-flash-4bit", dizuFlashCommit,
                 Precision::int4, 6213894567,
                 display("Dizu Flash structured decisions",
                         "Native 9B Qwen3.5 joint schema decisions from text, JSON, images, or video frames.",
                         16, 32)),
        dizuSpec("text-decide-dizu-omni", "Zodevozoda/dizu-omni", dizuOmniCommit, Precision::bf16,
                 70800000000,
                 display("Dizu Omni structured decisions",
                         "Native BF16 MoE decisions over text, images, audio, and video.", 96, 128)),
    });
}

// The weight shards are fetched by pattern, so a release with a different shard count needs no
// change here.
ManagedModelSpec::Fields dezozidSpec(std::string id, const std::string& repository, PinnedCommit commit,
                                     std::int64_t bytes, std::string title, std::int64_t minimumGB,
                                     std::int64_t recommendedGB) {
    return utility(
        {std::move(id),
         ManagedModelCategory::textExtract,
         Validation::dezozid,
         pinnedHub(
             repository, commit,
             {"config.json", "diziv_head_config.json", "preprocessor_config.json", "tokenizer_config.json",
              "tokenizer.json", "model.safetensors.index.json", "model-*.safetensors"}),
         false,
         bytes,
         {"text extract"},
         cliOnly,
         {Engine::dezozid, Family::dezozid, Tier::base, Precision::bf16, {Capability::textExtraction}},
         display(std::move(title), "Native Qwen3.5 BF16 field extraction from text, images, or PDF pages.",
                 minimumGB, recommendedGB)});
}

std::vector<ManagedModelSpec> dezozidSpecs() {
    return catalogrows::specsFrom({
        dezozidSpec("text-extract-dezozid-flash-bf16", "Zodevozoda/dezozid-flash", std::nullopt, 19330000000,
                    "Dezozid Flash extraction", 24, 32),
        dezozidSpec("text-extract-dezozid-bf16", "Zodevozoda/dezozid", std::nullopt, 55590000000,
                    "Dezozid extraction", 64, 96),
    });
}

std::vector<ManagedModelSpec> buildTextUtilitySpecs() {
    std::vector<ManagedModelSpec> specs;
    for (auto part : {baseTextUtilitySpecs(), pplxEmbedV2Specs(), glinerSpecs(), rivoSpecs(), d1Specs(),
                      dizuSpecs(), dezozidSpecs()}) {
        specs.insert(specs.end(), part.begin(), part.end());
    }
    return specs;
}

}  // namespace

const std::vector<ManagedModelSpec>& textUtilitySpecs() {
    static const std::vector<ManagedModelSpec> specs = buildTextUtilitySpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
