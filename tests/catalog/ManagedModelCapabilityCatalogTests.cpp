#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCapabilityCatalog.hpp"
#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel {
namespace {

namespace Capabilities = ManagedModelCapabilityCatalog;

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

ZandrelMachineProfile mac(std::uint64_t bytes) {
    return {bytes, "M4", true, false};
}
ZandrelMachineProfile linuxMachine(std::uint64_t bytes) {
    return {bytes, "x86", false, true};
}

ManagedModelSpec entry(std::string id, std::int64_t minimumGB, bool setup = false, bool downloadable = true,
                       ManagedModelValidationKind kind = ManagedModelValidationKind::hfTextChat) {
    ManagedModelSpec::Fields fields;
    fields.id = std::move(id);
    fields.validationKind = kind;
    if (downloadable) {
        fields.hubFallback = HubFallbackConfig{"owner/name", std::nullopt, {}, std::nullopt};
    }
    fields.capability = ManagedModelCapabilityMetadata{"Title", "Summary.", minimumGB, minimumGB + 8, setup};
    return ManagedModelSpec(fields);
}

TEST(ManagedModelCapabilityCatalogTests, MemoryShortfallIsTheSingleReason) {
    const auto report = Capabilities::support(entry("text-chat-test", 24), mac(16 * gibibyte));
    EXPECT_FALSE(report.isSupported());
    EXPECT_EQ(report.reasons,
              std::vector<std::string>{"Requires at least 24 GB unified memory; detected 16 GB."});
    EXPECT_EQ(report.memoryHeadroomGB(), -8);
    EXPECT_FALSE(report.meetsRecommendedMemory());
    EXPECT_EQ(rawValue(report.status), "unsupported");
}

TEST(ManagedModelCapabilityCatalogTests, HalfAGigabyteCountsAsOne) {
    EXPECT_TRUE(Capabilities::support(entry("a-one", 1), mac(gibibyte / 2)).isSupported());
    EXPECT_FALSE(Capabilities::support(entry("a-two", 2), mac(gibibyte / 2)).isSupported());
}

TEST(ManagedModelCapabilityCatalogTests, PlatformReasonsComeBeforeMemoryInOrder) {
    const ZandrelMachineProfile neither{128 * gibibyte, "x", false, false};
    const auto report = Capabilities::support(
        entry("vision-face", 4, false, true, ManagedModelValidationKind::insightFaceBuffaloL), neither);
    EXPECT_EQ(report.reasons,
              (std::vector<std::string>{"Apple Silicon macOS or Linux is required.",
                                        "InsightFace Buffalo-L requires the macOS ONNX Runtime build."}));
    const auto shortOfMemory =
        Capabilities::support(entry("text-x", 8), ZandrelMachineProfile{gibibyte, "x", false, false});
    EXPECT_EQ(shortOfMemory.reasons,
              (std::vector<std::string>{"Apple Silicon macOS or Linux is required.",
                                        "Requires at least 8 GB unified memory; detected 1 GB."}));
}

TEST(ManagedModelCapabilityCatalogTests, LinuxRefusesOnlyTheMacOnlyEntries) {
    const std::set<ManagedModelValidationKind> macOnlyKinds{
        ManagedModelValidationKind::insightFaceBuffaloL, ManagedModelValidationKind::ondrava2,
        ManagedModelValidationKind::terramindFire, ManagedModelValidationKind::terramindFlood};
    for (const auto& report : Capabilities::supportReports(linuxMachine(4096 * gibibyte))) {
        const bool macOnly = macOnlyKinds.contains(report.spec.validationKind()) ||
                             report.spec.id() == "video-minimax-h3-fasth3-vsa-datafree-mlx";
        EXPECT_EQ(report.isSupported(), !macOnly) << report.spec.id();
        EXPECT_EQ(report.reasons.size(), macOnly ? 1u : 0u) << report.spec.id();
    }
    for (const auto kind : macOnlyKinds) {
        EXPECT_FALSE(Capabilities::support(entry("x-y", 1, false, true, kind), linuxMachine(64 * gibibyte))
                         .isSupported());
        EXPECT_TRUE(
            Capabilities::support(entry("x-y", 1, false, true, kind), mac(64 * gibibyte)).isSupported());
    }
}

TEST(ManagedModelCapabilityCatalogTests, DescriptorsFollowTheCatalog) {
    const auto& specs = ManagedModelCatalog::allSpecs();
    const auto descriptors = Capabilities::allDescriptors();
    ASSERT_EQ(descriptors.size(), specs.size()) << "every offered entry carries capability metadata";
    for (std::size_t index = 0; index < specs.size(); ++index) {
        EXPECT_EQ(descriptors[index].modelID, specs[index].id());
        EXPECT_EQ(Capabilities::descriptor(specs[index].id()), descriptors[index]);
    }
    EXPECT_EQ(Capabilities::supportReports(mac(gibibyte)).size(), specs.size());
    EXPECT_FALSE(Capabilities::descriptor("text-chat-no-such-model"));
    for (const auto& companion : ManagedModelCatalog::companionSpecs()) {
        EXPECT_EQ(Capabilities::descriptor(companion.id()).has_value(), companion.capability().has_value());
        EXPECT_TRUE(std::none_of(descriptors.begin(), descriptors.end(),
                                 [&](const auto& item) { return item.modelID == companion.id(); }));
    }
}

TEST(ManagedModelCapabilityCatalogTests, SetupNeedsSupportRecommendationAndADownloadSource) {
    const std::vector<ManagedModelSpec> specs{entry("a-offered", 1, true), entry("a-not-setup", 1, false),
                                              entry("a-no-source", 1, true, false),
                                              entry("a-too-big", 512, true)};
    const auto reports = Capabilities::recommendedSetupReports(specs, mac(64 * gibibyte));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].spec.id(), "a-offered");
    for (const auto& report : Capabilities::recommendedSetupReports(mac(4096 * gibibyte))) {
        EXPECT_TRUE(report.spec.hasAnyManagedDownloadSource());
        EXPECT_TRUE(report.descriptor.isRecommendedForSetup);
    }
}

TEST(ManagedModelCapabilityCatalogTests, ChatBandsLabelsAndPlatformChoice) {
    const auto macBands = Capabilities::recommendedChatBandReports(mac(8 * gibibyte));
    const auto linuxBands = Capabilities::recommendedChatBandReports(linuxMachine(8 * gibibyte));
    ASSERT_EQ(macBands.size(), 5u);
    ASSERT_EQ(linuxBands.size(), 5u);
    EXPECT_EQ(macBands[0].bandLabel(), "8-15 GB");
    EXPECT_EQ(macBands[4].bandLabel(), "96+ GB");
    EXPECT_TRUE(macBands[3].contains(95));
    EXPECT_FALSE(macBands[4].contains(95));
    EXPECT_TRUE(macBands[4].contains(4096));
    EXPECT_EQ(macBands[2].modelID, "text-chat-gemma4-12b-4bit");
    EXPECT_EQ(linuxBands[2].modelID, "text-chat-q36-nano-gguf");
    EXPECT_EQ(linuxBands[3].alternateModelIDs.back(), "text-chat-q36-nano-gguf");
    EXPECT_EQ(macBands[4].alternateModelIDs.back(), "text-chat-q36-nano");
    for (std::size_t index : {0u, 1u}) {
        EXPECT_EQ(macBands[index], linuxBands[index]);
    }
}

TEST(ManagedModelCapabilityCatalogTests, CodeModelFollowsMemoryThresholds) {
    const struct {
        std::uint64_t bytes;
        const char* firstCandidate;
    } cases[] = {
        {gibibyte / 2, "text-agent-qwen35-9b"},
        {24 * gibibyte - 1, "text-agent-qwen35-9b"},
        {24 * gibibyte, "text-code-north-mini"},
        {64 * gibibyte, "text-code-qwen3"},
    };
    for (const auto& testCase : cases) {
        const auto report = Capabilities::recommendedCodeModelReport(mac(testCase.bytes));
        const auto expected = ManagedModelCatalog::spec(testCase.firstCandidate);
        if (expected && Capabilities::support(*expected, mac(testCase.bytes)).isSupported()) {
            ASSERT_TRUE(report) << testCase.bytes;
            EXPECT_EQ(report->spec.id(), expected->id()) << testCase.bytes;
        } else if (report) {
            EXPECT_TRUE(report->isSupported());
        }
    }
}

TEST(ManagedModelCapabilityCatalogTests, RuzuduProfilesFollowMemoryOnMacOnly) {
    const auto ids = [](const std::vector<ManagedRuzudu35BMLXProfileRecommendation>& profiles) {
        std::vector<std::string> result;
        for (const auto& profile : profiles) {
            result.push_back(profile.modelID);
        }
        return result;
    };
    const std::string q4 = "text-agent-ruzudu-35b-mlx-4bit";
    const std::string q6 = "text-agent-ruzudu-35b-mlx-6bit";
    EXPECT_TRUE(Capabilities::recommendedRuzudu35BMLXProfiles(mac(32 * gibibyte - 1)).empty());
    EXPECT_TRUE(Capabilities::recommendedRuzudu35BMLXProfiles(linuxMachine(512 * gibibyte)).empty());
    EXPECT_EQ(ids(Capabilities::recommendedRuzudu35BMLXProfiles(mac(32 * gibibyte))),
              (std::vector<std::string>{q4, q4, q4}));
    EXPECT_EQ(ids(Capabilities::recommendedRuzudu35BMLXProfiles(mac(48 * gibibyte))),
              (std::vector<std::string>{q4, q6, q6}));
    EXPECT_EQ(ids(Capabilities::recommendedRuzudu35BMLXProfiles(mac(64 * gibibyte))),
              (std::vector<std::string>{q4, q6, "text-agent-ruzudu-35b-mlx-8bit"}));
    const auto roomy = Capabilities::recommendedRuzudu35BMLXProfiles(mac(96 * gibibyte));
    EXPECT_EQ(ids(roomy), (std::vector<std::string>{q4, q6, "text-agent-ruzudu-35b-mlx"}));
    EXPECT_EQ(roomy[2].summary,
              "BF16 preserves the official unquantized target when this machine has enough headroom.");
    EXPECT_EQ(rawValue(roomy[1].profile), "balanced");
}

TEST(ManagedModelCapabilityCatalogTests, CodeBenchmarkModelsAreSupportedCodeEntries) {
    const auto ids = Capabilities::supportedCodeBenchmarkModelIDs(mac(4096 * gibibyte));
    for (const auto& id : ids) {
        const auto spec = ManagedModelCatalog::spec(id);
        ASSERT_TRUE(spec) << id;
        const auto& commands = spec->defaultCLICommands();
        EXPECT_TRUE(spec->category() == ManagedModelCategory::textCode ||
                    std::find(commands.begin(), commands.end(), "model benchmark code") != commands.end());
    }
    EXPECT_TRUE(Capabilities::supportedCodeBenchmarkModelIDs(mac(gibibyte)).size() <= ids.size());
    EXPECT_EQ(managedModelSupportStatus("supported"), ManagedModelSupportStatus::supported);
    EXPECT_FALSE(managedModelSupportStatus("Supported"));
}

}  // namespace
}  // namespace zandrel
