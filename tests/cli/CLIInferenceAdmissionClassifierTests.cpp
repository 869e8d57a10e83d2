#include <gtest/gtest.h>

#include <fstream>

#include "catalog/ManagedModelCapabilityCatalog.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "cli/support/CLIInferenceAdmissionClassifier.hpp"
#include "cli/support/MachineInferencePreflight.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Class = MachineInferenceClass;
constexpr std::uint64_t GiB = 1ULL << 30;

std::optional<MachineInferenceRequest> classify(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/pelio");
    return CLIInferenceAdmissionClassifier::request(words);
}

struct Case {
    std::vector<std::string> words;
    std::optional<MachineInferenceRequest> expected;
};

TEST(CLIInferenceAdmissionClassifierTests, CommandLinesAndTheirPermits) {
    const std::vector<Case> cases = {
        {{"image", "generate", "--help"}, std::nullopt},
        {{"video", "generate", "-h"}, std::nullopt},
        {{"--version"}, std::nullopt},
        {{"video", "generate", "--dry-run"}, std::nullopt},
        {{"video", "generate", "--help-hidden"}, MachineInferenceRequest{"video generate", Class::large}},
        {{}, std::nullopt},
        {{"--models-root", "/models"}, std::nullopt},
        {{"guide", "text"}, std::nullopt},
        {{"catalog", "show"}, std::nullopt},
        {{"api", "serve"}, std::nullopt},
        {{"setup"}, std::nullopt},
        {{"image", "generate", "--preflight"}, std::nullopt},
        {{"image", "generate", "--preflight", "a", "cat"},
         MachineInferenceRequest{"image generate a", Class::standard}},
        {{"video", "generate", "--preflight"}, MachineInferenceRequest{"video generate", Class::large}},
        {{"--models-root", "/models", "text", "chat", "--model", "x"},
         MachineInferenceRequest{"text chat x", Class::standard}},
        {{"text", "chat", "--models-root=/m", "tell me about DeepSeek-V4"},
         MachineInferenceRequest{"text chat tell me about DeepSeek-V4", Class::large}},
        {{"text"}, MachineInferenceRequest{"text", Class::standard}},
        {{"text", "embed", "--model", "text-embed-embeddinggemma2"},
         MachineInferenceRequest{"text embed text-embed-embeddinggemma2", Class::small}},
        {{"text", "train-lora"}, MachineInferenceRequest{"text train-lora", Class::large}},
        {{"audio"}, MachineInferenceRequest{"audio", Class::small}},
        {{"speech", "transcribe"}, MachineInferenceRequest{"speech transcribe", Class::small}},
        {{"image", "train-lora"}, MachineInferenceRequest{"image train-lora", Class::large}},
        {{"vision", "depth-video"}, MachineInferenceRequest{"vision depth-video", Class::large}},
        {{"vision"}, MachineInferenceRequest{"vision", Class::standard}},
        {{"music", "generate"}, MachineInferenceRequest{"music generate", Class::small}},
        {{"music", "train-adapter"}, MachineInferenceRequest{"music train-adapter", Class::large}},
        {{"music", "yue2", "inspect"}, std::nullopt},
        {{"music", "yue2", "batch", "--validate-only"}, std::nullopt},
        {{"sfx", "generate"}, MachineInferenceRequest{"sfx generate", Class::standard}},
        {{"world"}, MachineInferenceRequest{"world", Class::large}},
        {{"model", "benchmark", "fused-fixture"}, std::nullopt},
        {{"model", "benchmark"}, MachineInferenceRequest{"model benchmark", Class::large}},
        {{"model", "list"}, std::nullopt},
        {{"adapter"}, MachineInferenceRequest{"adapter", Class::standard}},
        {{"adapter", "pull"}, std::nullopt},
        {{"config", "list"}, std::nullopt},
        {{"vision", "ocr", "--compare", "page.png"},
         MachineInferenceRequest{"vision ocr page.png", Class::standard}},
        {{"speech", "synthesize", "hello"}, MachineInferenceRequest{"speech synthesize hello", Class::small}},
        {{"image", "generate", "--model", "text-chat-DS4-x"},
         MachineInferenceRequest{"image generate text-chat-DS4-x", Class::large}},
    };
    for (const auto& c : cases) {
        const auto actual = classify(c.words);
        std::string line;
        for (const auto& word : c.words) {
            line += word + " ";
        }
        ASSERT_EQ(actual.has_value(), c.expected.has_value()) << line;
        if (actual) {
            EXPECT_EQ(*actual, *c.expected) << line;
        }
    }
}

class CLIInferenceAdmissionModelTests : public TemporaryFolderTest {
protected:
    std::string sparseFile(const std::string& name, std::uint64_t size) const {
        const auto path = folder_ / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path.string();
    }
};

TEST_F(CLIInferenceAdmissionModelTests, ModelSizesDecideTheClass) {
    EXPECT_EQ(classify({"text", "chat", "--model", sparseFile("big.gguf", 48 * GiB)})->resourceClass,
              Class::large);
    EXPECT_EQ(classify({"text", "chat", "--model=" + sparseFile("almost.gguf", 48 * GiB - 1)})->resourceClass,
              Class::standard);
    EXPECT_EQ(classify({"music", "generate", "-m", sparseFile("tiny.bin", GiB)})->resourceClass,
              Class::small);
    EXPECT_EQ(classify({"music", "generate", "-m", sparseFile("mid.bin", 16 * GiB + 1)})->resourceClass,
              Class::standard);
    EXPECT_EQ(CLIInferenceAdmissionClassifier::apiServerRequest("text-code", sparseFile("model.gguf", GiB)),
              (MachineInferenceRequest{"api serve text-code", Class::standard}));
    EXPECT_EQ(CLIInferenceAdmissionClassifier::apiServerRequest("text-chat-deepseek-v4-flash", std::nullopt)
                  .resourceClass,
              Class::large);
    EXPECT_EQ(CLIInferenceAdmissionClassifier::speechTranscriptionRequest(sparseFile("asr.bin", GiB)),
              (MachineInferenceRequest{"speech transcribe", Class::small}));
    EXPECT_EQ(CLIInferenceAdmissionClassifier::speechTranscriptionRequest(sparseFile("asr-big.bin", 48 * GiB))
                  .resourceClass,
              Class::large);
}

TEST(CLIInferenceAdmissionClassifierTests, CatalogModelsAreClassedByTheirRecords) {
    std::optional<std::string> heavy;
    std::optional<std::string> declaredLarge;
    for (const auto& spec : ManagedModelCatalog::allSpecs()) {
        const auto bytes = spec.estimatedDownloadBytes();
        if (!heavy && bytes && *bytes >= static_cast<std::int64_t>(48 * GiB)) {
            heavy = spec.id();
        }
        const auto descriptor = ManagedModelCapabilityCatalog::descriptor(spec.id());
        if (!declaredLarge && descriptor && descriptor->minimumUnifiedMemoryGB >= 64 && bytes &&
            *bytes < static_cast<std::int64_t>(48 * GiB)) {
            declaredLarge = spec.id();
        }
    }
    ASSERT_TRUE(heavy);
    EXPECT_EQ(classify({"text", "chat", "--model", *heavy})->resourceClass, Class::large);
    if (declaredLarge) {
        EXPECT_EQ(classify({"text", "chat", "--model", *declaredLarge})->resourceClass, Class::large);
    }
}

TEST(MachineInferencePreflightTests, HeadroomDiagnosticsFollowTheRequestClass) {
    const MachineInferenceHostSnapshot host{128 * GiB, 20 * GiB, RuntimeMemoryPressureLevel::nominal,
                                            10 * GiB};
    const auto large = MachineInferencePreflight::diagnostics({"pelio", "video", "generate"}, host);
    ASSERT_EQ(large.size(), 2U);
    EXPECT_EQ(large[0].id, "machine_insufficient_disk");
    EXPECT_EQ(large[0].severity, PreflightDiagnosticSeverity::blocker);
    EXPECT_EQ(large[0].title, "Insufficient disk headroom");
    EXPECT_NE(large[0].message.find("16 GB is reserved"), std::string::npos) << large[0].message;
    EXPECT_EQ(large[1].id, "machine_insufficient_memory");
    EXPECT_NE(large[1].message.find("at least 32 GB"), std::string::npos) << large[1].message;

    const auto standard = MachineInferencePreflight::diagnostics({"pelio", "image", "generate"}, host);
    ASSERT_EQ(standard.size(), 1U);
    EXPECT_EQ(standard[0].id, "machine_insufficient_disk");

    const MachineInferenceHostSnapshot critical{32 * GiB, std::nullopt, RuntimeMemoryPressureLevel::critical,
                                                8 * GiB};
    const auto underPressure = MachineInferencePreflight::diagnostics({"pelio", "text", "chat"}, critical);
    ASSERT_EQ(underPressure.size(), 1U);
    EXPECT_EQ(underPressure[0].id, "machine_critical_memory_pressure");
    EXPECT_EQ(underPressure[0].title, "Critical memory pressure");
    EXPECT_TRUE(MachineInferencePreflight::diagnostics({"pelio", "guide"}, critical).empty());
}

TEST(MachineInferencePreflightTests, DiskReserveFollowsPhysicalMemory) {
    const auto reserveNamed = [](std::uint64_t physical) {
        const MachineInferenceHostSnapshot host{physical, std::nullopt, RuntimeMemoryPressureLevel::nominal,
                                                0};
        return MachineInferencePreflight::diagnostics({"pelio", "video"}, host).at(0).message;
    };
    EXPECT_NE(reserveNamed(128 * GiB).find("at least 16 GB"), std::string::npos);
    EXPECT_NE(reserveNamed(512 * GiB).find("at least 32 GB"), std::string::npos);
    EXPECT_NE(reserveNamed(32 * GiB).find("at least 8 GB"), std::string::npos);
}

}  // namespace
}  // namespace zandrel
