#include "contract/ZandrelEnvironmentCatalog.hpp"

#include <utility>

namespace zandrel {

namespace {

using C = ZandrelEnvironmentCategory;
using K = ZandrelEnvironmentValueKind;

std::string summaryTemplate(ZandrelEnvironmentCategory category, const std::string& owner,
                            std::string_view component) {
    const std::string reader(component);
    switch (category) {
        case C::runtimeTuning:
            return "Runtime tuning knob for " + owner + " (" + reader + ").";
        case C::diagnostics:
            return "Diagnostics toggle for " + owner + " (" + reader + ").";
        case C::configuration:
        case C::security:
            return "Configuration setting for " + owner + " (" + reader + ").";
        case C::experimental:
            return "Experimental " + owner + " runtime ablation toggle (" + reader + ").";
        case C::testing:
            return "Test harness switch for " + owner + " (" + reader + ").";
        case C::studio:
            return "Studio client toggle (" + reader + ").";
    }
    return {};
}

// The guidance batching switches of the image generators share one vocabulary: the boolean words
// plus the batching modes.
K batchedGuidanceModes() {
    return K::choice({"0", "1", "true", "false", "yes", "no", "on", "off", "batch", "batched", "serial",
                      "auto", "automatic"});
}

}  // namespace

ZandrelEnvironmentVariable ZandrelEnvironmentCatalog::templated(std::string name,
                                                                ZandrelEnvironmentCategory category,
                                                                ZandrelEnvironmentValueKind valueKind,
                                                                std::string owner,
                                                                std::string_view component) {
    std::string summary = summaryTemplate(category, owner, component);
    return described(std::move(name), category, std::move(valueKind), std::move(owner), std::move(summary));
}

ZandrelEnvironmentVariable ZandrelEnvironmentCatalog::described(std::string name,
                                                                ZandrelEnvironmentCategory category,
                                                                ZandrelEnvironmentValueKind valueKind,
                                                                std::string owner, std::string summary) {
    // Secrecy follows from the kind, so no entry can be secret in one sense and not the other.
    const bool isSecret = valueKind.kind() == ZandrelEnvironmentValueKind::Case::secret;
    return {
        .name = std::move(name),
        .category = category,
        .valueKind = std::move(valueKind),
        .owner = std::move(owner),
        .summary = std::move(summary),
        .isSecret = isSecret,
    };
}

const ZandrelEnvironmentValueKind& ZandrelEnvironmentValueKind::lagunaAsyncLadderStride() {
    static const ZandrelEnvironmentValueKind ladder = [] {
        std::vector<std::string> strides = {"off"};
        for (int stride = 0; stride <= 40; ++stride) {
            strides.push_back(std::to_string(stride));
        }
        return choice(std::move(strides));
    }();
    return ladder;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentCatalog::allVariables() {
    static const std::vector<ZandrelEnvironmentVariable> all = [] {
        std::vector<ZandrelEnvironmentVariable> list;
        for (const auto* group :
             {&coreAndCLI(), &buildStudioAndTesting(), &textModelRuntimes(), &mediaAndSpecializedRuntimes(),
              &qwenRuntimeTuning(), &qwenDiagnostics(), &qwenExperimental()}) {
            list.insert(list.end(), group->begin(), group->end());
        }
        return list;
    }();
    return all;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentCatalog::coreAndCLI() {
    static const std::vector<ZandrelEnvironmentVariable> list = {
        templated("ZANDREL_AGENT_PARENT_PID", C::configuration, K::integer(), "cli", "PiAgentIntegration"),
        described("ZANDREL_ALLOW_METALLIB_MISMATCH", C::runtimeTuning, K::boolean(), "cli",
                  "Bypass MLX metallib freshness validation when testing custom builds."),
        described("ZANDREL_API_KEY", C::security, K::secret(), "cli",
                  "Bearer token used to authenticate local HTTP API requests."),
        described("ZANDREL_CONFIG_VALUE", C::security, K::secret(), "cli",
                  "Sensitive value passed to `zandrel config` without exposing it in argv."),
        templated("ZANDREL_DS4_BIN_DIR", C::configuration, K::path(), "core", "DeepseekV4FlashBinary"),
        templated("ZANDREL_DS4_PLATFORM_DIR", C::configuration, K::path(), "core", "DeepseekV4FlashBinary"),
        described("ZANDREL_FFMPEG", C::configuration, K::path(), "media-io",
                  "Explicit path to the ffmpeg executable."),
        described("ZANDREL_FFPROBE", C::configuration, K::path(), "media-io",
                  "Explicit path to the ffprobe executable."),
        templated("ZANDREL_FUSED_SDPA", C::runtimeTuning, K::boolean(), "tensor", "FusedAttentionPolicy"),
        templated("ZANDREL_GRAPH_PROVIDERS", C::configuration, K::string(), "cli", "WorkflowGraphProvider"),
        templated("ZANDREL_HIDREAM_BATCHED_CFG", C::runtimeTuning, batchedGuidanceModes(), "core",
                  "HiDreamO1Model"),
        templated("ZANDREL_HUB_CACHE", C::configuration, K::path(), "core", "HubSnapshot"),
        templated("ZANDREL_IDEOGRAM4_FUSED_KERNELS", C::runtimeTuning, K::boolean(), "core",
                  "Ideogram4FusedKernels"),
        templated("ZANDREL_IMAGE_BATCHED_CFG", C::runtimeTuning, batchedGuidanceModes(), "core",
                  "QwenImageEditCFGExecution"),
        templated("ZANDREL_LINUX_ACCEL", C::runtimeTuning, K::string(), "cli", "RelayKitCLIBridge"),
        templated("ZANDREL_LLAMA_CLI", C::runtimeTuning, K::string(), "core", "LlamaCLIProcess"),
        templated("ZANDREL_LLAMA_GPU_LAYERS", C::runtimeTuning, K::string(), "core", "LlamaContext"),
        templated("ZANDREL_MLX_CUDA_NATIVE_QUANT", C::runtimeTuning, K::string(), "tensor",
                  "PortableQuantizedMatmul"),
        described("ZANDREL_MODELS_DIR", C::configuration, K::path(), "model-kit",
                  "Override the active managed model storage root directory."),
        templated("ZANDREL_MODEL_CACHE_HOME", C::configuration, K::path(), "core", "HubSnapshot"),
        templated("ZANDREL_MUSIC_ACESTEP_ROOT", C::configuration, K::path(), "core",
                  "Qwen3EmbeddingResources"),
        described(
            "ZANDREL_OPEN_WEBUI_ADMIN_PASSWORD", C::security, K::secret(), "cli",
            "Initial sign-in password of the web chat interface's admin account, used on its first start."),
        templated("ZANDREL_QWEN_IMAGE_BATCHED_CFG", C::runtimeTuning, batchedGuidanceModes(), "core",
                  "QwenImageEditCFGExecution"),
        described("ZANDREL_RELAY_TOKEN", C::security, K::secret(), "relay",
                  "Bearer token used to authenticate remote relay sessions."),
        templated("ZANDREL_SAMPLER_TOP_P_PREFILTER", C::runtimeTuning, K::integer(), "decode", "Sampling"),
        templated("ZANDREL_SORTFORMER_AUDIO", C::runtimeTuning, K::string(), "cli",
                  "InstalledModelGateSupport"),
        templated("ZANDREL_STRUCTURED_PROMPT_DEBUG", C::diagnostics, K::string(), "cli",
                  "StructuredImagePromptAdapter"),
        templated("ZANDREL_SVD_RESIDUAL", C::runtimeTuning, K::boolean(), "tensor",
                  "HFSafetensorsWeightsLoader"),
        templated("ZANDREL_SVD_RESIDUAL_DEBUG", C::diagnostics, K::boolean(), "tensor",
                  "HFSafetensorsWeightsLoader"),
        templated("ZANDREL_TAVI_COMPRESSED_MLA", C::runtimeTuning, K::string(), "core", "GLM47Acceleration"),
        templated("ZANDREL_TAVI_COMPRESSED_MLA_MIN_PROMPT_TOKENS", C::runtimeTuning, K::integer(), "core",
                  "GLM47Acceleration"),
        templated("ZANDREL_TAVI_FUSED_MOE", C::runtimeTuning, K::boolean(), "core", "GLM47Acceleration"),
        templated("ZANDREL_TEXT_LORA_TRAIN_GATHERED_LOSS", C::runtimeTuning, K::boolean(), "core",
                  "TextLoRATrainer"),
        templated("ZANDREL_TEXT_LORA_TRAIN_LOG_EVERY", C::diagnostics, K::integer(), "core",
                  "TextLoRATrainer"),
        templated("ZANDREL_UPSTREAM_LICENSE", C::runtimeTuning, K::string(), "core", "GeometryModelPins"),
        templated("ZANDREL_VERIFY_UNUSED_KEYS", C::diagnostics, K::string(), "tensor",
                  "HFSafetensorsWeightsLoader"),
        templated("ZANDREL_WAN2_DEBUG_STATS", C::diagnostics, K::boolean(), "core", "Wan2TI2VGenerator"),
        templated("ZANDREL_ZIMAGE_BATCHED_CFG", C::runtimeTuning, batchedGuidanceModes(), "core",
                  "ZImageTurboGenerator+Denoising"),
        templated("ZANDREL_ZIMAGE_DEBUG", C::diagnostics, K::boolean(), "core", "ZImageTurboGenerator"),
    };
    return list;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentCatalog::buildStudioAndTesting() {
    static const std::vector<ZandrelEnvironmentVariable> list = {
        described("ZANDREL_BIN", C::testing, K::path(), "build",
                  "Explicit path to the compiled zandrel executable for smoke and benchmark scripts."),
        described("ZANDREL_DISABLE_INDEX_STORE", C::configuration, K::flag(), "build",
                  "Turn off the compiler index store in the build scripts."),
        templated("ZANDREL_LIVE_ACCEPTANCE_DIR", C::testing, K::path(), "studio",
                  "StudioLiveAcceptanceTests"),
        templated("ZANDREL_LIVE_CLI", C::testing, K::string(), "studio", "StudioLiveAcceptanceTests"),
        described("ZANDREL_MLX_BUILD_DIR", C::configuration, K::path(), "build",
                  "Path to prebuilt MLX build artifacts used when linking the program."),
        described("ZANDREL_MLX_CHECKOUT", C::configuration, K::path(), "build",
                  "Checkout folder of the MLX bindings used by the shader library build scripts."),
        described("ZANDREL_MLX_LINKAGE", C::configuration, K::string(), "build",
                  "How MLX is linked, for example cuda-prebuilt or source."),
        described("ZANDREL_MLX_LINK_FLAGS", C::configuration, K::string(), "build",
                  "Additional linker flags passed when linking MLX libraries."),
        described("ZANDREL_MLX_SOURCE_DIR", C::configuration, K::path(), "build",
                  "Local MLX bindings source checkout that replaces the fetched one."),
        described("ZANDREL_PACKAGE_PLATFORM", C::configuration, K::choice({"macos", "linux"}), "build",
                  "Override the target platform chosen while the build manifest is evaluated."),
        described("ZANDREL_RUN_E2E", C::testing, K::choice({"0", "1", "core", "installed", "all"}), "build",
                  "Select optional end-to-end smoke tier executed by ./scripts/check.sh."),
        described("ZANDREL_SCRATCH_PATH", C::configuration, K::path(), "build",
                  "Scratch build folder used by the build scripts."),
        templated("ZANDREL_STREAM_DEBUG", C::diagnostics, K::string(), "studio",
                  "ChatDeviceDiagnosticsUITests"),
        templated("ZANDREL_STUDIO_SNAPSHOT_DIR", C::studio, K::path(), "studio", "StudioSnapshotTests"),
        templated("ZANDREL_STUDIO_ZAVI_EVENTS", C::studio, K::string(), "studio", "ZaviConversationOutput"),
        templated("ZANDREL_STUDIO_ZAVI_INPUT_TRANSCRIPT", C::studio, K::string(), "studio",
                  "ZaviConversationOutput"),
        templated("ZANDREL_TEST_CHAT_DIAG", C::testing, K::string(), "studio",
                  "ChatDeviceDiagnosticsUITests"),
        templated("ZANDREL_TEST_DOWNLOAD_DIAG", C::testing, K::string(), "studio",
                  "DownloadDiagnosticsUITests"),
        templated("ZANDREL_TEST_PAIR_CODE", C::testing, K::string(), "studio", "DirectLaneUITests"),
        templated("ZANDREL_TEST_RELAY_URL", C::testing, K::string(), "studio", "DirectLaneUITests"),
        templated("ZANDREL_TEST_RUN_RECORD_PROTECTION", C::testing, K::string(), "testing", "RunFileWriter"),
        templated("ZANDREL_TEST_UX_SHOTS", C::testing, K::string(), "studio", "UXShotsUITests"),
        templated("ZANDREL_UI_PREVIEW", C::studio, K::string(), "studio", "UXShotsUITests"),
        templated("ZANDREL_UPDATE_MODEL_SCOPE_FIXTURES", C::studio, K::string(), "studio",
                  "StudioModelScopeGoldenTests"),
        templated("ZANDREL_UPDATE_STUDIO_ARGV_FIXTURE", C::studio, K::flag(), "studio",
                  "CommandDefaultDraftTests"),
        templated("ZANDREL_UPDATE_STUDIO_FLAGS", C::studio, K::flag(), "studio",
                  "CommandFlagsGenerationTests"),
    };
    return list;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentCatalog::textModelRuntimes() {
    static const std::vector<ZandrelEnvironmentVariable> list = {
        templated("ZANDREL_GEMMA4_COMPILED_SEGMENTS", C::runtimeTuning, K::boolean(), "gemma4",
                  "Gemma4FusedProjections"),
        described("ZANDREL_GEMMA4_CONTINUOUS_BATCHING", C::runtimeTuning, K::boolean(), "gemma4",
                  "Override Gemma4 continuous decode batching (1 forces on, 0 forces serial)."),
        templated("ZANDREL_GEMMA4_DECODE_TRACE", C::diagnostics, K::boolean(), "gemma4",
                  "Gemma4GeneratorState"),
        templated("ZANDREL_GEMMA4_FUSED_DECODE_KERNELS", C::runtimeTuning, K::boolean(), "gemma4",
                  "Gemma4FusedProjections"),
        templated("ZANDREL_GEMMA4_FUSED_PROJ", C::runtimeTuning, K::boolean(), "gemma4",
                  "Gemma4FusedProjections"),
        templated("ZANDREL_GEMMA4_MTP", C::runtimeTuning, K::boolean(), "gemma4", "ModelBenchmarkCommand"),
        templated("ZANDREL_GEMMA4_MTP_BLOCK_SIZE", C::runtimeTuning, K::integer(), "gemma4",
                  "ModelBenchmarkCommand"),
        templated("ZANDREL_GEMMA4_MTP_MIN_PROMPT_TOKENS", C::runtimeTuning, K::integer(), "gemma4",
                  "ModelBenchmarkCommand"),
        templated("ZANDREL_GEMMA4_MTP_SAMPLED", C::runtimeTuning, K::boolean(), "gemma4", "Gemma4MTP"),
        described("ZANDREL_GEMMA4_PREFIX_KV_CACHE", C::configuration, K::boolean(), "gemma4",
                  "Enable or disable Gemma4 in-memory prompt-prefix KV reuse."),
        templated("ZANDREL_GEMMA4_PROMPT_LOOKUP", C::runtimeTuning, K::boolean(), "gemma4",
                  "Gemma4Generator"),
        templated("ZANDREL_GEMMA4_PROMPT_LOOKUP_BLOCK", C::runtimeTuning, K::integer(), "gemma4",
                  "Gemma4Generator"),
        templated("ZANDREL_LAGUNA_ACTIVE64_ROUTER", C::experimental, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        described("ZANDREL_LAGUNA_CONTINUOUS_BATCHING", C::runtimeTuning, K::boolean(), "laguna",
                  "Override Laguna continuous decode batching."),
        templated("ZANDREL_LAGUNA_DECODE_ASYNC_STAGE", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_DECODE_NVFP4_ROWS_PER_SIMDGROUP", C::experimental, K::integer(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_DFLASH_MIN_TOKENS", C::runtimeTuning, K::integer(), "laguna",
                  "LagunaGenerator"),
        templated("ZANDREL_LAGUNA_DFLASH_PATH", C::configuration, K::path(), "laguna", "LagunaResources"),
        templated("ZANDREL_LAGUNA_DFLASH_TOKENS", C::runtimeTuning, K::integer(), "laguna",
                  "LagunaGenerator"),
        templated("ZANDREL_LAGUNA_FAST_SORTED_INVERSE", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_GATED_AFFINE_OPROJ", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_NORM_AFFINE_QKV", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_NVFP4_MOE", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_ROUTED_SHARED_DOWN_RESIDUAL", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_SORTED_NVFP4_DOWN", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_FUSED_SORTED_NVFP4_MOE", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_GPROJ", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_GPROJ_FOLD", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_GPROJ_LAYERS", C::experimental, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_OPROJ", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_OPROJ_LAYERS", C::experimental, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_QKV", C::runtimeTuning, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NATIVE_AFFINE_QKV_LAYERS", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_NVFP4_QDOT_FAST", C::experimental, K::boolean(), "laguna",
                  "RoutedMoERouting"),
        templated("ZANDREL_LAGUNA_PREFILL_ASYNC_LADDER", C::runtimeTuning, K::lagunaAsyncLadderStride(),
                  "laguna", "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_PREFILL_EXPERT_PAIRWISE_SCALES", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_PREFILL_FUSED_RESIDUAL_RMSNORM", C::runtimeTuning, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_PREFILL_QK_NORM_ROPE", C::runtimeTuning, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_RANKED_PREFILL_ROUTE_STAGING", C::runtimeTuning, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_SHARED_ATTENTION_MASKS", C::runtimeTuning, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_SORTED_MOE", C::runtimeTuning, K::string(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_TERMINAL_PREFILL_PROJECTION_BANKS", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LAGUNA_TERMINAL_PREFILL_ROW", C::experimental, K::boolean(), "laguna",
                  "LagunaAccelerationPolicy"),
        templated("ZANDREL_LFM25_RIZORI", C::runtimeTuning, K::string(), "lfm2", "LFM2RIzoriDecoder"),
        templated("ZANDREL_LFM25_RIZORI_MIN_ACCEPTANCE", C::runtimeTuning, K::string(), "lfm2",
                  "LFM2RIzoriDecoder"),
        templated("ZANDREL_LFM25_RIZORI_MIN_OUTPUT", C::runtimeTuning, K::string(), "lfm2",
                  "LFM2RIzoriDecoder"),
        templated("ZANDREL_LFM25_RIZORI_PATH", C::configuration, K::path(), "lfm2", "LFM2Resources"),
        described("ZANDREL_LFM2_CONTINUOUS_BATCHING", C::runtimeTuning, K::boolean(), "lfm2",
                  "Override LFM2 continuous decode batching."),
        templated("ZANDREL_LFM2_FUSED_AFFINE8_MOE", C::runtimeTuning, K::boolean(), "lfm2", "LFM2Model"),
        described("ZANDREL_LFM2_PREFIX_KV_CACHE", C::configuration, K::boolean(), "lfm2",
                  "Enable or disable LFM2 in-memory prompt-prefix KV reuse."),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH", C::runtimeTuning, K::string(), "muse-glimmer",
                  "MuseGlimmerDFlashDecoder"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_COST_FALLBACK", C::runtimeTuning, K::boolean(), "muse-glimmer",
                  "MuseGlimmerDFlashCost"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_DEFERRED", C::runtimeTuning, K::boolean(), "muse-glimmer",
                  "MuseGlimmerDFlashDecoder"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_MIN_ACCEPTANCE", C::runtimeTuning, K::string(), "muse-glimmer",
                  "MuseGlimmerDFlashDecoder"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_MIN_OUTPUT", C::runtimeTuning, K::string(), "muse-glimmer",
                  "MuseGlimmerDFlashDecoder"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_PATH", C::configuration, K::path(), "muse-glimmer",
                  "MuseGlimmerGenerator"),
        templated("ZANDREL_MUSE_GLIMMER_DFLASH_TOKENS", C::runtimeTuning, K::integer(), "muse-glimmer",
                  "MuseGlimmerDFlashDecoder"),
        templated("ZANDREL_MUSE_GLIMMER_FUSED_NORM", C::runtimeTuning, K::boolean(), "muse-glimmer",
                  "MuseGlimmerGenerator"),
        templated("ZANDREL_MUSE_GLIMMER_PREFILL_CHUNK", C::runtimeTuning, K::integer(), "muse-glimmer",
                  "MuseGlimmerGenerator"),
        templated("ZANDREL_MUSE_GLIMMER_Q8_TILED_HEAD_SPLITS", C::runtimeTuning, K::integer(), "muse-glimmer",
                  "MuseGlimmerTiledQ8"),
        templated("ZANDREL_MUSE_GLIMMER_Q8_VERIFY", C::runtimeTuning, K::string(), "muse-glimmer",
                  "MuseGlimmerQuantizedPrefill"),
        templated("ZANDREL_MUSE_GLIMMER_QUANTIZED_PREFILL", C::runtimeTuning, K::string(), "muse-glimmer",
                  "MuseGlimmerQuantizedPrefill"),
        templated("ZANDREL_REREDED2_EMPTY_REPLY_RETRIES", C::runtimeTuning, K::integer(), "rereded2",
                  "Rereded2Generator"),
        templated("ZANDREL_REREDED2_LONG_RIZORI", C::runtimeTuning, K::string(), "rereded2",
                  "Rereded2CompiledVerifier"),
        templated("ZANDREL_REREDED2_LOOPCD_STRENGTH", C::experimental, K::number(), "rereded2",
                  "Rereded2Generator"),
        templated("ZANDREL_REREDED2_NAX_LOCAL_PREFILL", C::experimental, K::boolean(), "rereded2",
                  "Rereded2BandedPrefill"),
        templated("ZANDREL_REREDED2_NAX_PREFILL", C::experimental, K::boolean(), "rereded2",
                  "Rereded2BandedPrefill"),
        templated("ZANDREL_REREDED2_PACKED_EXPERTS", C::runtimeTuning, K::boolean(), "rereded2",
                  "Rereded2Model"),
        described("ZANDREL_REREDED2_PREFILL_CHUNK", C::runtimeTuning, K::integer(), "rereded2",
                  "Prefill chunk size in tokens for Rereded 2 models."),
        described("ZANDREL_REREDED2_PREFIX_KV_CACHE", C::configuration, K::boolean(), "rereded2",
                  "Enable or disable Rereded 2 in-memory prompt-prefix KV reuse."),
        templated("ZANDREL_REREDED2_RIZORI", C::runtimeTuning, K::string(), "rereded2", "Rereded2Generator"),
        templated("ZANDREL_REREDED2_RIZORI_TOKENS", C::runtimeTuning, K::integer(), "rereded2",
                  "Rereded2Generator"),
    };
    return list;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentCatalog::mediaAndSpecializedRuntimes() {
    static const std::vector<ZandrelEnvironmentVariable> list = {
        templated("ZANDREL_ASR_DEBUG", C::diagnostics, K::boolean(), "audio", "Qwen3ASRGenerator"),
        templated("ZANDREL_ASR_USE_MROPE", C::runtimeTuning, K::boolean(), "audio",
                  "Qwen3ASRGenerator+Generation"),
        templated("ZANDREL_DYNAMIC_SPARSE_ATTENTION", C::runtimeTuning, K::string(), "image",
                  "DynamicSparseAttentionRuntime"),
        templated("ZANDREL_DYNAMIC_SPARSE_LOG", C::diagnostics, K::string(), "image",
                  "DynamicSparseAttentionRuntime"),
        templated("ZANDREL_DYNAMIC_SPARSE_MIN_TOKENS", C::runtimeTuning, K::integer(), "image",
                  "DynamicSparseAttentionRuntime"),
        templated("ZANDREL_DYNAMIC_SPARSE_TAU", C::runtimeTuning, K::number(), "image",
                  "DynamicSparseAttentionRuntime"),
        templated("ZANDREL_FALCON_DISABLE_SEGM_FEATURES", C::runtimeTuning, K::boolean(), "vision",
                  "FalconPerceptionGrounder"),
        templated("ZANDREL_FALCON_FORCE_KERNEL_DECODE_ATTENTION", C::runtimeTuning, K::boolean(), "vision",
                  "FalconPerceptionModel"),
        templated("ZANDREL_FALCON_TRACE_RUNTIME_LOG", C::diagnostics, K::string(), "vision",
                  "FalconPerceptionGrounder"),
        templated("ZANDREL_FLUX2_BATCHED_CFG", C::runtimeTuning, batchedGuidanceModes(), "image",
                  "Flux2KleinGenerator+Generation"),
        templated("ZANDREL_FLUX2_COMPILE", C::runtimeTuning, K::boolean(), "image", "Flux2Transformer"),
        templated("ZANDREL_FLUX2_DEBUG", C::diagnostics, K::boolean(), "image", "Flux2KleinGenerator+Chat"),
        templated("ZANDREL_FLUX2_STAGED_FIRST_STEP", C::runtimeTuning, K::string(), "image",
                  "Flux2KleinGenerator+ColdStart"),
        templated("ZANDREL_FLUX2_TIMING", C::runtimeTuning, K::boolean(), "image",
                  "Flux2KleinGenerator+Generation"),
        templated("ZANDREL_H3_ATTENTION_EVALUATION_BATCH", C::experimental, K::integer(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_ATTENTION_HEADS_PER_KERNEL", C::experimental, K::integer(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_ATTENTION_QUERY_TOKENS", C::experimental, K::integer(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_CACHE_STRATEGY", C::configuration, K::choice({"scheduled-tail"}), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_DYNAMIC_SPARSE", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_DYNAMIC_SPARSE_TAU", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_EXACT_KERNELS", C::runtimeTuning, K::string(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_EXECUTION_MODE", C::experimental, K::string(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_FASTVSA_KERNEL", C::experimental, K::string(), "h3", "MiniMaxH3FastVSA"),
        templated("ZANDREL_H3_FIRST_BLOCK_TEMPORAL_THRESHOLD", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_FIRST_BLOCK_THRESHOLD", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_FUSED_POST_ATTENTION", C::experimental, K::boolean(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_IMAGE_PROFILE", C::diagnostics, K::boolean(), "h3", "MiniMaxH3ImageProfile"),
        templated("ZANDREL_H3_PROFILE_BLOCKS", C::diagnostics, K::boolean(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_PROFILE_FASTVSA", C::diagnostics, K::boolean(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_PROFILE_PHASES", C::diagnostics, K::boolean(), "h3",
                  "MiniMaxH3Generator+Generation"),
        templated("ZANDREL_H3_PROFILE_STEPS", C::diagnostics, K::boolean(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_REUSE_DEPTH", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_H3_REUSE_STREAK", C::experimental, K::number(), "h3",
                  "MiniMaxH3Generator+Denoising"),
        templated("ZANDREL_LORA_DEBUG", C::diagnostics, K::boolean(), "lora", "Krea2Generator"),
        templated("ZANDREL_LORA_TRAIN_CACHE_LIMIT_GB", C::configuration, K::integer(), "lora",
                  "TextLoRATrainer"),
        templated("ZANDREL_LORA_TRAIN_DISK_CACHE", C::configuration, K::path(), "lora",
                  "LoRATrainingEnvironment"),
        templated("ZANDREL_LORA_TRAIN_GRAD_CHECKPOINT", C::runtimeTuning, K::string(), "lora",
                  "LoRATrainingEnvironment"),
        templated("ZANDREL_LORA_TRAIN_SAVE_EVERY", C::runtimeTuning, K::integer(), "lora",
                  "LoRATrainingEnvironment"),
        templated("ZANDREL_LORA_TRAIN_SYNC_EVAL", C::runtimeTuning, K::boolean(), "lora",
                  "LoRATrainingEnvironment"),
        templated("ZANDREL_LTX_DIFFVAE_ATTENTION", C::runtimeTuning, K::string(), "video",
                  "LTXDiffVAEAttention"),
        templated("ZANDREL_LTX_MEMORY_TRACE", C::diagnostics, K::boolean(), "video", "LTXMemoryTrace"),
        templated("ZANDREL_NEMOTRON35_RIZORI", C::runtimeTuning, K::string(), "nemotron",
                  "NemotronHRIzoriDecoder"),
        templated("ZANDREL_NEMOTRON35_RIZORI_MIN_ACCEPTANCE", C::runtimeTuning, K::string(), "nemotron",
                  "NemotronHRIzoriDecoder"),
        templated("ZANDREL_NEMOTRON35_RIZORI_MIN_OUTPUT", C::runtimeTuning, K::string(), "nemotron",
                  "NemotronHRIzoriDecoder"),
        templated("ZANDREL_NEMOTRON35_RIZORI_PATH", C::configuration, K::path(), "nemotron",
                  "NemotronHResources"),
        templated("ZANDREL_OCR_DEBUG", C::diagnostics, K::boolean(), "vision", "VisionOCRCommand"),
        templated("ZANDREL_STT_DECODE_WINDOW", C::runtimeTuning, K::integer(), "audio",
                  "ParakeetDecodingEnvironment"),
        templated("ZANDREL_STT_PIPELINED_DECODE", C::runtimeTuning, K::boolean(), "audio",
                  "Qwen3ASRGenerator"),
        templated("ZANDREL_TTS_PIPELINED_DECODE", C::runtimeTuning, K::boolean(), "audio",
                  "Qwen3TTSSampling"),
        templated("ZANDREL_VIDEO_LTX_A2VID_STAGE1_NOISE_PATH", C::configuration, K::path(), "video",
                  "LTXParityDiagnostics"),
        templated("ZANDREL_VIDEO_LTX_A2VID_STAGE2_NOISE_PATH", C::configuration, K::path(), "video",
                  "LTXParityDiagnostics"),
        templated("ZANDREL_VIDEO_LTX_DEBUG_DECODER_PREFIX", C::diagnostics, K::string(), "video",
                  "LTXVideoDecoder"),
        templated("ZANDREL_VIDEO_LTX_DEBUG_DENOISE", C::diagnostics, K::boolean(), "video",
                  "LTXDistilledLatentGenerator+Generation"),
        templated("ZANDREL_VIDEO_LTX_DEBUG_DUMP_ALL", C::diagnostics, K::boolean(), "video",
                  "LTXDistilledDenoising"),
        templated("ZANDREL_VIDEO_LTX_DEBUG_DUMP_PREFIX", C::diagnostics, K::string(), "video",
                  "LTXDistilledDenoising"),
        templated("ZANDREL_VIDEO_LTX_DEBUG_SAVE_PREFIX", C::diagnostics, K::string(), "video",
                  "LTXParityDiagnostics"),
        templated("ZANDREL_VIDEO_LTX_MODEL_ROOT", C::configuration, K::path(), "video",
                  "VideoGenerationModelResolver"),
        templated("ZANDREL_VIDEO_LTX_TEXT_ENCODER_ROOT", C::configuration, K::path(), "video",
                  "LTXAudioOutput"),
        templated("ZANDREL_VIDEO_LTX_VAE_DECODE_BUDGET_GB", C::runtimeTuning, K::number(), "video",
                  "LTXVideoDecodeTiling"),
        templated("ZANDREL_VLM_DEBUG_LOGITS", C::diagnostics, K::boolean(), "vision", "QwenVLCaptioner"),
        templated("ZANDREL_VLM_DEBUG_STATS", C::diagnostics, K::boolean(), "vision", "QwenVLEncoder"),
        templated("ZANDREL_VLM_DISABLE_DEEPSTACK", C::runtimeTuning, K::boolean(), "vision", "QwenVLEncoder"),
    };
    return list;
}

}  // namespace zandrel
