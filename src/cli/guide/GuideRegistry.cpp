#include "cli/guide/GuideRegistry.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/guide/CLIResourceBundle.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/StructuredRunOutput.hpp"
#include "contract/ContractText.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

std::string trimmedBlanksAndTabs(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

std::string readUTF8File(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    if (!stream) {
        throw std::system_error(errno, std::generic_category(), "Could not read " + path.string());
    }
    std::string text = bytes.str();
    if (!StructuredRunOutput::isValidUTF8(text)) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                "Could not read " + path.string() + " as UTF-8");
    }
    return text;
}

}  // namespace

const std::vector<GuideTopic>& GuideRegistry::all() {
    static const std::vector<GuideTopic> topics = {
        {"audio-edit",
         "AuK (Tencent Hunyuan)",
         {{"audio", "edit"}},
         {"audio-auk-base", "audio-auk-flash"},
         "handbook-auk.md"},
        {"image-generate",
         "Image Generate",
         {{"image", "generate"}},
         {"image-zimage-nano",
          "image-zimage-max",
          "image-zimage-base",
          "image-klein-nano",
          "image-klein-max",
          "image-klein-9b",
          "image-klein-base",
          "image-klein-base-9b",
          "image-bonsai-binary",
          "image-bonsai-ternary",
          "image-flux3-klein",
          "image-nemotron-labs-30b-a3b",
          "image-nemotron-labs-30b-a3b-q6",
          "image-nemotron-labs-30b-a3b-q8",
          "image-minimax-h3",
          "image-flux1-dev",
          "image-flux2-dev",
          "image-hidream-o1",
          "image-hidream-o1-dev",
          "image-sensenova-u1-5-8b-mot",
          "image-krea2-turbo",
          "image-krea2-raw",
          "image-qwen-21",
          "image-qwen-21-turbo",
          "image-qwen-edit-2511",
          "image-qwen-edit-2511-lightning",
          "image-ideogram4-sdnq-uint4",
          "image-cosmos3-super-t2i-4step"},
         "image-generate.md"},
        {"image-train-lora",
         "Image Train LoRA",
         {{"image", "train-lora"}},
         {"image-krea2-raw", "image-krea2-turbo"},
         "image-train-lora.md"},
        {"image-validate",
         "Image Validate",
         {{"image", "validate"}},
         {"image-zimage-nano", "image-zimage-max", "image-klein-max"},
         "image-validate.md"},
        {"text-chat",
         "Text Chat",
         {{"text", "chat"}},
         {"text-chat-gemma4", "text-chat-gemma4-12b", "text-chat-gemma4-nano", "text-chat-gemma4-max",
          "text-chat-q36-nano", "text-chat-lfm25-2.6b-4bit", "text-chat-lfm25-a1b-8bit",
          "text-chat-tavi-agent"},
         "text-chat.md"},
        {"text-code",
         "Text Code",
         {{"text", "code"}},
         {"text-code-qwen3", "text-code-north-mini", "text-agent-ruzudu-35b"},
         "text-code.md"},
        {"text-embed",
         "Text Embed",
         {{"text", "embed"}},
         {"text-embed-qwen3-0.6b", "text-embed-embeddinggemma2", "text-embed-embeddinggemma2-coreml",
          "text-embed-pplx-v2-late-0.6b", "text-embed-pplx-v2-late-9b",
          "text-embed-pplx-v2-context-9b-preview", "text-embed-pplx-v2-late-9b-mixed-4bit",
          "text-embed-pplx-v2-context-9b-preview-8bit"},
         "text-embed.md"},
        {"text-decide",
         "Text Decide",
         {{"text", "decide"}},
         {"text-decide-rivo", "text-decide-rivo-multilingual", "text-decide-rivo-typed-decisions",
          "text-decide-dizu-4bit", "text-decide-dizu-flash-4bit", "text-decide-dizu-omni"},
         "text-decide.md"},
        {"text-classify",
         "Text Classify",
         {{"text", "classify"}},
         {"text-classify-gliner25-decide"},
         "text-classify.md"},
        {"text-extract",
         "Text Extract",
         {{"text", "extract"}},
         {"text-classify-gliner25-decide"},
         "text-extract.md"},
        {"text-anonymize",
         "Text Anonymize",
         {{"text", "anonymize"}},
         {"text-anonymize-privacy-filter"},
         "text-anonymize.md"},
        {"speech-synthesize",
         "Speech Synthesize",
         {{"speech", "synthesize"}},
         {"speech-tts-qwen3-nano", "speech-tts-qwen3-customvoice"},
         "speech-synthesize.md"},
        {"speech-transcribe",
         "Speech Transcribe",
         {{"speech", "transcribe"}},
         {"speech-asr-parakeet", "speech-asr-qwen3"},
         "speech-transcribe.md"},
        {"speech-profile",
         "Speech Profile",
         {{"speech", "profile"},
          {"speech", "profile", "list"},
          {"speech", "profile", "create"},
          {"speech", "profile", "delete"}},
         {"speech-tts-qwen3-customvoice", "speech-asr-parakeet", "speech-asr-qwen3"},
         "speech-profile.md"},
        {"vision-caption", "Vision Caption", {{"vision", "caption"}}, {}, "vision-caption.md"},
        {"vision-embed",
         "Vision Embed",
         {{"vision", "embed"}},
         {"vision-embed-qwen3-vl-2b"},
         "vision-embed.md"},
        {"vision-inspect", "Vision Inspect", {{"vision", "inspect"}}, {}, "vision-inspect.md"},
        {"vision-ground",
         "Vision Ground",
         {{"vision", "ground"}},
         {"vision-ground-falcon-perception"},
         "vision-ground.md"},
        {"vision-segment",
         "Vision Segment",
         {{"vision", "segment"}},
         {"vision-segment-sam31"},
         "vision-segment.md"},
        {"vision-track", "Vision Track", {{"vision", "track"}}, {"vision-segment-sam31"}, "vision-track.md"},
        {"vision-track-live",
         "Vision Track Live",
         {{"vision", "track-live"}},
         {"vision-segment-sam31"},
         "vision-track-live.md"},
        {"vision-pose", "Vision Pose", {{"vision", "pose"}}, {}, "vision-pose.md"},
        {"vision-flow", "Vision Flow", {{"vision", "flow"}}, {}, "vision-flow.md"},
        {"vision-geometry",
         "Vision Geometry",
         {{"vision", "geometry"}},
         {"vision-geometry-moge2-small"},
         "vision-geometry.md"},
        {"vision-geometry-multiview",
         "Vision Geometry Multiview",
         {{"vision", "geometry-multiview"}},
         {"vision-geometry-da3-small"},
         "vision-geometry-multiview.md"},
        {"vision-image-to-3d",
         "Native Image to 3D",
         {{"vision", "image-to-3d"}, {"image", "reconstruct-3d"}},
         {"image-3d-triposr"},
         "vision-image-to-3d.md"},
        {"vision-image-to-3d-trellis2",
         "Native TRELLIS.2 Image to 3D",
         {{"vision", "image-to-3d-trellis2"}, {"image", "reconstruct-3d-trellis2"}},
         {"image-3d-trellis2-4b"},
         "vision-image-to-3d-trellis2.md"},
        {"vision-image-to-3d-multiview",
         "Native Multi-view Image to 3D",
         {{"vision", "image-to-3d-multiview"}, {"image", "reconstruct-3d-multiview"}},
         {"image-3d-instantmesh-base"},
         "vision-image-to-3d-multiview.md"},
        {"vision-depth-video",
         "Vision Depth Video",
         {{"vision", "depth-video"}},
         {"vision-depth-vda-small", "vision-depth-vda-small-metric"},
         "vision-depth-video.md"},
        {"vision-ocr", "Vision OCR", {{"vision", "ocr"}}, {"vision-ocr-lighton"}, "vision-ocr.md"},
        {"audio-enhance",
         "Audio Enhance",
         {{"audio", "enhance"}},
         {"audio-enhance-ap-bwe-16kto48k", "audio-enhance-universr-audio"},
         "audio-enhance.md"},
        {"music-generate",
         "Music Generate",
         {{"music", "generate"}},
         {"music-acestep", "music-acestep-xl-base", "music-acestep-xl-sft", "music-acestep-xl-turbo",
          "music-acestep-xl-turbo-lm4b", "music-minimax-music3", "music-yue2", "music-magenta-rt2-small",
          "music-magenta-rt2-base"},
         "music-generate.md"},
        {"music-analyze",
         "Music Analyze",
         {{"music", "analyze"}},
         {"music-acestep", "music-acestep-xl-turbo-lm4b"},
         "music-analyze.md"},
        {"music-transcribe",
         "Music Transcribe",
         {{"music", "transcribe"}},
         {"music-muscriptor-small", "music-muscriptor-medium", "music-muscriptor-large"},
         "music-transcribe.md"},
        {"music-separate",
         "Music Separate",
         {{"music", "separate"}},
         {"music-separate-bs-roformer-ruzoru-1297", "music-separate-bs-roformer-4stem",
          "music-separate-mel-roformer-dereverb", "music-separate-mel-roformer-denoise"},
         "music-separate.md"},
        {"sfx-generate",
         "SFX Generate",
         {{"sfx", "generate"}},
         {"sfx-woosh-dflow", "sfx-woosh-flow"},
         "sfx-generate.md"},
        {"video-generate",
         "Video Generate",
         {{"video", "generate"}},
         {"video-ltx-av", "video-ltx23-av-mlx", "video-ltx23-full-mlx", "video-ltx23-a2vid-mlx"},
         "video-generate.md"},
        {"video-cosmos3",
         "Cosmos3-Edge",
         {{"video", "cosmos3"}, {"world", "serve"}},
         {"video-cosmos3-edge-mlx"},
         "video-cosmos3.md"},
        {"video-export-latents",
         "Video Export Latents",
         {{"video", "export-latents"}},
         {"video-ltx-av"},
         "video-export-latents.md"},
        {"api-serve",
         "API Serve",
         {{"api", "serve"}},
         {"text-code-qwen3", "text-code-north-mini", "text-agent-ruzudu-35b", "text-chat-gemma4",
          "text-chat-gemma4-12b", "vision-chat-gemma4-12b", "text-chat-gemma4-nano", "text-chat-gemma4-max",
          "text-chat-q36-nano", "text-chat-lfm25-2.6b-4bit", "text-chat-lfm25-a1b-8bit", "text-chat-kelvara",
          "text-embed-qwen3-0.6b"},
         "api-serve.md"},
        {"open-webui",
         "Open WebUI",
         {{"open-webui"}},
         {"text-chat-gemma4", "text-chat-gemma4-12b", "vision-chat-gemma4-12b", "text-chat-q36-nano",
          "text-embed-qwen3-0.6b"},
         "open-webui.md"},
        {"plugin",
         "Plugin",
         {{"plugin"}, {"plugin", "list"}, {"plugin", "info"}, {"plugin", "install"}, {"plugin", "doctor"}},
         {},
         "plugin.md"},
        {"status", "Status", {{"status"}}, {}, "status.md"},
        {"model-list", "Model List", {{"model", "list"}}, {}, "model-list.md"},
        {"model-runtime",
         "Model Runtime",
         {{"model", "runtime"}, {"model", "runtime", "get"}, {"model", "runtime", "set"}},
         {"text-code-qwen3", "text-agent-qwen35-9b", "text-chat-gemma4", "text-chat-gemma4-12b",
          "vision-chat-gemma4-12b", "text-chat-q36-nano", "text-chat-lfm25-2.6b-4bit",
          "text-chat-lfm25-a1b-8bit", "text-agent-deepseek-v4-flash", "text-chat-kelvara"},
         "model-runtime.md"},
        {"model-benchmark",
         "Model Benchmark",
         {{"model", "benchmark"},
          {"model", "benchmark", "gemma4-kv"},
          {"model", "benchmark", "gemma4-mtp"},
          {"model", "benchmark", "q36-mtp"},
          {"model", "benchmark", "api-workload"}},
         {"text-chat-gemma4-turbo", "text-chat-gemma4-12b-4bit", "text-chat-q36-nano"},
         "model-benchmark.md"},
        {"model-capabilities",
         "Model Capabilities",
         {{"model", "capabilities"}},
         {},
         "model-capabilities.md"},
        {"model-info", "Model Info", {{"model", "info"}}, {}, "model-info.md"},
        {"model-pull", "Model Pull", {{"model", "pull"}}, {}, "model-pull.md"},
        {"model-remove", "Model Remove", {{"model", "remove"}}, {}, "model-remove.md"},
        {"model-storage", "Model Storage", {{"model", "storage"}, {"model", "gc"}}, {}, "model-storage.md"},
        {"model-repair-manifests",
         "Model Repair Manifests",
         {{"model", "repair-manifests"}},
         {},
         "model-repair-manifests.md"},
        {"setup",
         "Setup",
         {{"setup"}},
         {"text-code-qwen3", "text-agent-qwen35-9b", "text-code-north-mini", "text-agent-ruzudu-35b"},
         "setup.md"},
        {"agent-onboard",
         "Agent Onboard",
         {{"agent", "onboard"}},
         {"text-code-qwen3", "text-agent-qwen35-9b", "text-code-north-mini", "text-agent-ruzudu-35b"},
         "agent-onboard.md"},
        {"agent-status", "Agent Status", {{"agent", "status"}}, {}, "agent-status.md"},
        {"agent-install-pi", "Agent Install Pi", {{"agent", "install-pi"}}, {}, "agent-install-pi.md"},
        {"agent-start",
         "Agent Start",
         {{"agent", "start"}},
         {"text-code-qwen3", "text-agent-qwen35-9b", "text-code-north-mini", "text-agent-ruzudu-35b"},
         "agent-start.md"},
    };
    return topics;
}

std::vector<std::string> GuideRegistry::normalizedCommandPath(const std::vector<std::string>& words) {
    std::vector<std::string> normalized;
    for (const auto& word : words) {
        std::string value = lowercased(trimmed(word));
        if (!value.empty()) {
            normalized.push_back(std::move(value));
        }
    }
    return normalized;
}

std::optional<GuideTopic> GuideRegistry::topic(const std::vector<std::string>& words) {
    const auto normalized = normalizedCommandPath(words);
    for (const auto& candidate : all()) {
        for (const auto& path : candidate.commandPaths) {
            if (path == normalized) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

void GuideRegistry::validate(const std::optional<std::string>& model, const GuideTopic& topic) {
    if (!model || trimmed(*model).empty()) {
        return;
    }
    const std::string normalized = lowercased(trimmed(*model));
    for (const auto& covered : topic.models) {
        if (covered == normalized) {
            return;
        }
    }
    throw ValidationError("Model " + *model + " is not covered by guide " + topic.topic +
                          ". Supported model IDs: " +
                          (topic.models.empty() ? "none" : contract_text::joined(topic.models, ", ")) + ".");
}

std::string GuideRegistry::content(const GuideTopic& topic, const std::optional<std::string>& model) {
    const std::string normalized = model ? lowercased(trimmed(*model)) : std::string();
    if (topic.topic == "music-generate") {
        if (normalized == "music-yue2") {
            return resourceContent("handbook-yue2.md");
        }
        if (normalized == "music-minimax-music3") {
            return resourceContent("music-generate-minimax-music3.md");
        }
    }
    return resourceContent(topic.resourceName);
}

std::string GuideRegistry::resourceContent(const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const CLIResourceBundle& bundle = CLIResourceBundle::shared();
    auto location = bundle.url(stem, extension, "Guides");
    if (!location) {
        location = bundle.url(stem, extension);
    }
    if (!location) {
        throw ValidationError("Guide resource missing: " + name);
    }
    return readUTF8File(*location);
}

std::string GuideRegistry::purposeSummary(const GuideTopic& topic) {
    std::string text;
    try {
        text = resourceContent(topic.resourceName);
    } catch (const std::exception&) {
        return {};
    }
    return purposeLine(text);
}

std::string GuideRegistry::purposeLine(const std::string& text) {
    std::istringstream lines(text);
    bool inPurpose = false;
    for (std::string line; std::getline(lines, line);) {
        line = trimmedBlanksAndTabs(line);
        if (lowercased(line).starts_with("## purpose")) {
            inPurpose = true;
        } else if (inPurpose && line.starts_with("#")) {
            return {};
        } else if (inPurpose && !line.empty()) {
            return line;
        }
    }
    return {};
}

}  // namespace zandrel
