#include "catalog/ManagedModelCapabilityCatalog.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel {

namespace {

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

using DescriptorTable = std::map<std::string, ManagedModelCapabilityDescriptor, std::less<>>;

ManagedModelCapabilityDescriptor makeDescriptor(const ManagedModelSpec& spec) {
    const auto& capability = *spec.capability();
    return {spec.id(),
            capability.title,
            capability.summary,
            capability.minimumUnifiedMemoryGB,
            capability.recommendedUnifiedMemoryGB,
            capability.isRecommendedForSetup};
}

const DescriptorTable& descriptorTable() {
    static const DescriptorTable table = [] {
        DescriptorTable built;
        for (const auto& spec : ManagedModelCatalog::allKnownSpecs()) {
            if (!spec.capability()) {
                continue;
            }
            if (!built.emplace(spec.id(), makeDescriptor(spec)).second) {
                // Two entries with one id would make every lookup ambiguous: the catalog is broken.
                std::fprintf(stderr, "Duplicate managed model id in the catalog: %s\n", spec.id().c_str());
                std::abort();
            }
        }
        return built;
    }();
    return table;
}

std::vector<std::string> platformReasons(const ManagedModelSpec& spec, const ZandrelMachineProfile& machine) {
    std::vector<std::string> reasons;
    if (machine.isAppleSiliconMac) {
        return reasons;
    }
    if (!machine.isLinux) {
        reasons.emplace_back("Apple Silicon macOS or Linux is required.");
    }
    const auto kind = spec.validationKind();
    if (kind == ManagedModelValidationKind::insightFaceBuffaloL) {
        reasons.emplace_back("InsightFace Buffalo-L requires the macOS ONNX Runtime build.");
    } else if (kind == ManagedModelValidationKind::ondrava2) {
        reasons.emplace_back("Magenta RT2 requires Apple Silicon macOS.");
    }
    if (spec.id() == "video-minimax-h3-fasth3-vsa-datafree-mlx") {
        reasons.emplace_back(
            "MiniMax-H3 FastH3 VSA requires the Metal sparse-attention kernels on Apple Silicon macOS.");
    }
    if (kind == ManagedModelValidationKind::terramindFire) {
        reasons.emplace_back("TerraMind Fire requires Apple Silicon macOS.");
    } else if (kind == ManagedModelValidationKind::terramindFlood) {
        reasons.emplace_back("TerraMind Flood requires Apple Silicon macOS.");
    }
    return reasons;
}

std::vector<std::string> codeCandidates(std::uint64_t physicalMemoryBytes) {
    if (physicalMemoryBytes < 24 * gibibyte) {
        return {"text-agent-qwen35-9b"};
    }
    if (physicalMemoryBytes < 64 * gibibyte) {
        return {"text-code-north-mini", "text-agent-qwen35-9b"};
    }
    return {"text-code-qwen3", "text-code-north-mini", "text-agent-qwen35-9b"};
}

}  // namespace

std::string_view rawValue(ManagedModelSupportStatus status) {
    return status == ManagedModelSupportStatus::supported ? "supported" : "unsupported";
}

std::optional<ManagedModelSupportStatus> managedModelSupportStatus(std::string_view raw) {
    for (const auto status : {ManagedModelSupportStatus::supported, ManagedModelSupportStatus::unsupported}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(Ruzudu35BMLXPerformanceProfile profile) {
    switch (profile) {
        case Ruzudu35BMLXPerformanceProfile::speed:
            return "speed";
        case Ruzudu35BMLXPerformanceProfile::balanced:
            return "balanced";
        case Ruzudu35BMLXPerformanceProfile::quality:
            return "quality";
    }
    return {};
}

std::string ManagedChatModelBandRecommendation::bandLabel() const {
    if (maximumUnifiedMemoryGB) {
        return std::to_string(minimumUnifiedMemoryGB) + "-" + std::to_string(*maximumUnifiedMemoryGB) + " GB";
    }
    return std::to_string(minimumUnifiedMemoryGB) + "+ GB";
}

bool ManagedChatModelBandRecommendation::contains(std::int64_t unifiedMemoryGB) const {
    return unifiedMemoryGB >= minimumUnifiedMemoryGB &&
           (!maximumUnifiedMemoryGB || unifiedMemoryGB <= *maximumUnifiedMemoryGB);
}

namespace ManagedModelCapabilityCatalog {

std::vector<ManagedModelCapabilityDescriptor> allDescriptors() {
    std::vector<ManagedModelCapabilityDescriptor> descriptors;
    const auto& table = descriptorTable();
    for (const auto& spec : ManagedModelCatalog::allSpecs()) {
        if (const auto found = table.find(spec.id()); found != table.end()) {
            descriptors.push_back(found->second);
        }
    }
    return descriptors;
}

ManagedModelCapabilityDescriptor descriptor(const ManagedModelSpec& spec) {
    if (!spec.capability()) {
        throw std::logic_error("Catalog entry " + spec.id() + " has no capability metadata.");
    }
    return makeDescriptor(spec);
}

std::optional<ManagedModelCapabilityDescriptor> descriptor(std::string_view modelID) {
    const auto& table = descriptorTable();
    if (const auto found = table.find(modelID); found != table.end()) {
        return found->second;
    }
    return std::nullopt;
}

ManagedModelSupportReport support(const ManagedModelSpec& spec, const ZandrelMachineProfile& machine) {
    auto entryDescriptor = descriptor(spec);
    auto reasons = platformReasons(spec, machine);
    const auto detected = machine.unifiedMemoryGB();
    if (detected < entryDescriptor.minimumUnifiedMemoryGB) {
        reasons.push_back("Requires at least " + std::to_string(entryDescriptor.minimumUnifiedMemoryGB) +
                          " GB unified memory; detected " + std::to_string(detected) + " GB.");
    }
    const auto status =
        reasons.empty() ? ManagedModelSupportStatus::supported : ManagedModelSupportStatus::unsupported;
    return {spec, std::move(entryDescriptor), machine, status, std::move(reasons)};
}

std::vector<ManagedModelSupportReport> supportReports(const ZandrelMachineProfile& machine) {
    std::vector<ManagedModelSupportReport> reports;
    for (const auto& spec : ManagedModelCatalog::allSpecs()) {
        reports.push_back(support(spec, machine));
    }
    return reports;
}

std::vector<ManagedModelSupportReport> recommendedSetupReports(const std::vector<ManagedModelSpec>& specs,
                                                               const ZandrelMachineProfile& machine) {
    std::vector<ManagedModelSupportReport> reports;
    for (const auto& spec : specs) {
        if (!spec.capability() || !spec.capability()->isRecommendedForSetup ||
            !spec.hasAnyManagedDownloadSource()) {
            continue;
        }
        if (auto report = support(spec, machine); report.isSupported()) {
            reports.push_back(std::move(report));
        }
    }
    return reports;
}

std::vector<ManagedModelSupportReport> recommendedSetupReports(const ZandrelMachineProfile& machine) {
    return recommendedSetupReports(ManagedModelCatalog::allSpecs(), machine);
}

std::vector<ManagedChatModelBandRecommendation> recommendedChatBandReports(
    const ZandrelMachineProfile& machine) {
    const bool onLinux = machine.isLinux;
    const std::string localDefault = onLinux ? "text-chat-q36-nano-gguf" : "text-chat-gemma4-12b-4bit";
    const std::string q36Alternate = onLinux ? "text-chat-q36-nano-gguf" : "text-chat-q36-nano";
    return {
        {8,
         15,
         "text-chat-lfm25-1.2b-qad-4bit",
         "Memory-first native chat",
         "QAD-trained 1.2B 4-bit is the compact chat pick; step up to the optimized 2.6B MLX lane when its "
         "larger "
         "resident footprint fits.",
         {"text-chat-lfm25-2.6b-4bit", "text-chat-lfm25-2.6b-qad-4bit", "text-chat-lfm25-1.2b-bf16"}},
        {16,
         23,
         "text-chat-gemma4-12b-4bit",
         "Compact native chat",
         "Best first chat pick for the smallest supported RAM band; use nano only when the 12B 4-bit lane is "
         "too "
         "tight.",
         {"text-chat-gemma4-nano", "text-chat-lfm25-2.6b-4bit", "text-chat-lfm25-a1b-8bit"}},
        {24,
         63,
         localDefault,
         "Default local assistant",
         onLinux ? "Q36 GGUF stays the Linux CUDA chat default; Gemma 12B 4-bit is the Apple Silicon "
                   "local-assistant "
                   "default."
                 : "Gemma 12B 4-bit is the conservative default for grounded local chat; use Turbo when you "
                   "want to "
                   "spend more memory.",
         {"text-chat-gemma4-turbo", q36Alternate}},
        {64,
         95,
         localDefault,
         "Gemma chat with headroom",
         onLinux ? "Keep the optimized Q36 GGUF Linux lane; use headroom for context, concurrency, or larger "
                   "alternates."
                 : "Keep the proven Gemma local-assistant lane as default; use the headroom for context, "
                   "concurrency, "
                   "or larger Gemma alternates.",
         {"text-chat-gemma4-max", "text-chat-gemma4-turbo", q36Alternate}},
        {96,
         std::nullopt,
         "text-agent-deepseek-v4-flash",
         "Premier agent/API chat",
         "Highest-tier agent/API chat model; keep Gemma 12B 4-bit as the normal interactive local-assistant "
         "fallback.",
         {"text-chat-gemma4-12b-4bit", "text-chat-gemma4-max", q36Alternate}},
    };
}

std::optional<ManagedModelSupportReport> recommendedCodeModelReport(const ZandrelMachineProfile& machine) {
    for (const auto& candidate : codeCandidates(machine.physicalMemoryBytes)) {
        const auto spec = ManagedModelCatalog::spec(candidate);
        if (!spec) {
            continue;
        }
        if (auto report = support(*spec, machine); report.isSupported()) {
            return report;
        }
    }
    return std::nullopt;
}

std::vector<ManagedRuzudu35BMLXProfileRecommendation> recommendedRuzudu35BMLXProfiles(
    const ZandrelMachineProfile& machine) {
    const auto bytes = machine.physicalMemoryBytes;
    if (!machine.isAppleSiliconMac || bytes < 32 * gibibyte) {
        return {};
    }
    const bool roomy = bytes >= 48 * gibibyte;
    const std::string balancedID =
        roomy ? "text-agent-ruzudu-35b-mlx-6bit" : "text-agent-ruzudu-35b-mlx-4bit";
    const std::string qualityID = bytes >= 96 * gibibyte   ? "text-agent-ruzudu-35b-mlx"
                                  : bytes >= 64 * gibibyte ? "text-agent-ruzudu-35b-mlx-8bit"
                                                           : balancedID;
    return {
        {Ruzudu35BMLXPerformanceProfile::speed, "text-agent-ruzudu-35b-mlx-4bit",
         "Highest decode speed and smallest residency; use for interactive agent loops."},
        {Ruzudu35BMLXPerformanceProfile::balanced, balancedID,
         roomy ? "Q6 is the default speed/quality compromise with useful context headroom."
               : "Q4 is the only 35B MLX tier with conservative headroom in this RAM band."},
        {Ruzudu35BMLXPerformanceProfile::quality, qualityID,
         qualityID == "text-agent-ruzudu-35b-mlx"
             ? "BF16 preserves the official unquantized target when this machine has enough headroom."
             : "Uses the highest-precision quantized tier with conservative headroom on this machine."},
    };
}

std::vector<std::string> supportedCodeBenchmarkModelIDs(const ZandrelMachineProfile& machine) {
    static const std::vector<std::string> candidates{
        "text-agent-ruzudu-9b",
        "text-agent-ruzudu-35b-mlx-4bit",
        "text-agent-ruzudu-35b-mlx-6bit",
        "text-agent-ruzudu-35b-mlx-8bit",
        "text-agent-ruzudu-35b-mlx",
        "text-code-north-mini",
        "text-code-qwen3",
    };
    std::vector<std::string> ids;
    for (const auto& candidate : candidates) {
        const auto spec = ManagedModelCatalog::spec(candidate);
        if (!spec) {
            continue;
        }
        const auto& commands = spec->defaultCLICommands();
        const bool benchmarksCode =
            spec->category() == ManagedModelCategory::textCode ||
            std::find(commands.begin(), commands.end(), "model benchmark code") != commands.end();
        if (benchmarksCode && support(*spec, machine).isSupported()) {
            ids.push_back(candidate);
        }
    }
    return ids;
}

}  // namespace ManagedModelCapabilityCatalog

}  // namespace zandrel
