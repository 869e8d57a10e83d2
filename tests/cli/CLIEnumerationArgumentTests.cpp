#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "cli/enumerations/ACEStepAdapterKind.hpp"
#include "cli/enumerations/ACEStepChunkMaskMode.hpp"
#include "cli/enumerations/ACEStepGuidanceMode.hpp"
#include "cli/enumerations/ACEStepInferenceMethod.hpp"
#include "cli/enumerations/ACEStepQualityPreset.hpp"
#include "cli/enumerations/ACEStepRepaintMode.hpp"
#include "cli/enumerations/ACEStepSamplerMode.hpp"
#include "cli/enumerations/ACEStepTask.hpp"
#include "cli/enumerations/AudioNormalizationMode.hpp"
#include "cli/enumerations/AudioWAVEncoding.hpp"
#include "cli/enumerations/LTXGenerationPipeline.hpp"
#include "cli/enumerations/LTXGenerationPreset.hpp"
#include "cli/enumerations/LTXGuidanceProjectionCacheMode.hpp"
#include "cli/enumerations/LTXHDRColorSpace.hpp"
#include "cli/enumerations/LTXHDRTransfer.hpp"
#include "cli/enumerations/LTXSamplerMode.hpp"
#include "cli/enumerations/LTXTransformerExecution.hpp"
#include "cli/enumerations/LTXVideoDecoderKind.hpp"
#include "cli/enumerations/LagunaDFlashRoutingMode.hpp"
#include "cli/support/CLIEnumerationArgument.hpp"
#include "contract/LTXVideoOutputMode.hpp"
#include "contract/LTXVideoQuality.hpp"
#include "contract/LTXVideoVariant.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel {
namespace {

using Spellings = std::vector<std::string>;

// Every spelling makes its own case back, in declaration order, and no variant of it in other
// letter case or with a blank around it makes anything.
template <typename Enum>
void expectExactSpellings(const Spellings& spellings) {
    ASSERT_EQ(RawValues<Enum>::table.size(), spellings.size());
    for (std::size_t index = 0; index < spellings.size(); ++index) {
        const std::string& text = spellings[index];
        const auto made = CLIEnumerationArgument::make<Enum>(text);
        ASSERT_TRUE(made.has_value()) << text;
        EXPECT_EQ(*made, RawValues<Enum>::table[index].first) << text;
        EXPECT_EQ(CLIEnumerationArgument::defaultValueDescription(*made), text);

        std::string upper = text;
        for (char& character : upper) {
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        }
        for (const std::string& variant : {upper, " " + text, text + " ", text + "\n"}) {
            EXPECT_EQ(CLIEnumerationArgument::make<Enum>(variant), std::nullopt) << variant;
        }
    }
    if constexpr (listsCommandLineValues<Enum>) {
        EXPECT_EQ(CLIEnumerationArgument::allValueStrings<Enum>(), spellings);
        EXPECT_EQ(CLIEnumerationArgument::completionKind<Enum>(), spellings);
    } else {
        EXPECT_EQ(CLIEnumerationArgument::allValueStrings<Enum>(), Spellings());
        EXPECT_EQ(CLIEnumerationArgument::completionKind<Enum>(), std::nullopt);
    }
    EXPECT_EQ(CLIEnumerationArgument::make<Enum>(""), std::nullopt);
}

TEST(CLIEnumerationArgument, EverySharedEnumerationTakesExactlyItsSpellingsInOrder) {
    expectExactSpellings<LTXVideoVariant>({"unified-av", "distilled"});
    expectExactSpellings<LTXVideoQuality>({"draft", "final"});
    expectExactSpellings<LTXVideoOutputMode>({"video-only", "audio-video"});
    expectExactSpellings<LTXVideoDecoderKind>({"convolutional", "diffusion"});
    expectExactSpellings<LTXTransformerExecution>({"eager", "compiled"});
    expectExactSpellings<LTXSamplerMode>(
        {"euler", "res2s", "euler-ancestral", "cfg-plus-plus", "gradient-estimating-euler"});
    expectExactSpellings<LTXGenerationPreset>({"standard", "hq"});
    expectExactSpellings<LTXGenerationPipeline>({"two-stage", "keyframe-interpolation", "dev-one-stage"});
    expectExactSpellings<LTXGuidanceProjectionCacheMode>({"automatic", "disabled", "enabled"});
    expectExactSpellings<LTXHDRColorSpace>({"srgb-linear", "acescg", "acescct"});
    expectExactSpellings<LTXHDRTransfer>({"logc3", "acescct"});
    expectExactSpellings<ACEStepTask>(
        {"text2music", "repaint", "cover", "cover-nofsq", "extract", "lego", "complete"});
    expectExactSpellings<ACEStepChunkMaskMode>({"auto", "explicit"});
    expectExactSpellings<ACEStepRepaintMode>({"conservative", "balanced", "aggressive"});
    expectExactSpellings<ACEStepInferenceMethod>({"ode", "sde"});
    expectExactSpellings<ACEStepSamplerMode>({"euler", "heun"});
    expectExactSpellings<ACEStepGuidanceMode>({"apg", "adg", "cfg"});
    expectExactSpellings<ACEStepQualityPreset>({"draft", "song", "final", "edit"});
    expectExactSpellings<ACEStepAdapterKind>({"auto", "lora", "lokr"});
    expectExactSpellings<AudioWAVEncoding>({"pcm16", "pcm24", "float32"});
    expectExactSpellings<AudioNormalizationMode>({"none", "peak"});
    expectExactSpellings<LagunaDFlashRoutingMode>({"automatic", "target-only", "dflash"});
}

TEST(CLIEnumerationArgument, ManagedModelIdsAreMadeOnlyFromTheWholeExactId) {
    EXPECT_EQ(CLIEnumerationArgument::make<ManagedModelID>("text-chat-gemma4"), ManagedModelID::gemma4);
    for (const char* text :
         {"Text-chat-gemma4", " text-chat-gemma4", "", "google/gemma-4", "./text-chat-gemma4"}) {
        EXPECT_EQ(CLIEnumerationArgument::make<ManagedModelID>(text), std::nullopt) << text;
    }
    const auto values = CLIEnumerationArgument::allValueStrings<ManagedModelID>();
    ASSERT_EQ(values.size(), 211u);
    EXPECT_EQ(values.front(), "image-nemotron-labs-30b-a3b-q6");
    EXPECT_EQ(values.back(), "video-dreamx-world-5b-ar-mlx");
}

// A command with one option or argument of each shape an enumeration can take.
struct EnumerationCommand {
    CLI::App app{"Test command.", "generate"};
    std::optional<LTXVideoVariant> variant;
    AudioWAVEncoding encoding = AudioWAVEncoding::pcm24;
    LTXSamplerMode sampler = LTXSamplerMode::euler;
    std::optional<LagunaDFlashRoutingMode> dflash;
    std::optional<ManagedModelID> model;

    EnumerationCommand() {
        CLIEnumerationArgument::addOption(app, "--variant", variant, "Video variant.");
        CLIEnumerationArgument::addOption(app, "--encoding", encoding, "WAV encoding.");
        CLIEnumerationArgument::addOption(app, "--sampler", sampler, "Sampler.");
        CLIEnumerationArgument::addOption(app, "--dflash", dflash, "Drafting.");
        CLIEnumerationArgument::addOption(app, "model", model, "Managed model.");
    }

    // The parser's message for a rejected line; empty when it parsed.
    std::string parse(std::vector<std::string> words) {
        std::reverse(words.begin(), words.end());
        try {
            app.parse(words);
        } catch (const CLI::ValidationError& error) {
            return error.what();
        }
        return "";
    }

    std::string helpLine(const std::string& option) const {
        const std::string help = app.help();
        const auto start = help.find("  " + option + " ");
        return start == std::string::npos ? "" : help.substr(start, help.find('\n', start) - start);
    }
};

TEST(CLIEnumerationArgument, OptionsAcceptTheExactSpellingAndRejectEveryOtherText) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // the start of the parser's message; empty when accepted
    };
    const Case cases[] = {
        {{"--variant", "unified-av"}, ""},
        {{"--variant=distilled"}, ""},
        {{"--variant", "Unified-av"},
         "--variant: 'Unified-av' is not a valid value; expected one of: unified-av, distilled"},
        {{"--variant", "UNIFIED-AV"}, "--variant: 'UNIFIED-AV'"},
        {{"--encoding", "pcm16"}, ""},
        {{"--encoding", "PCM16"},
         "--encoding: 'PCM16' is not a valid value; expected one of: pcm16, pcm24, float32"},
        {{"--encoding", "pcm-16"}, "--encoding: 'pcm-16'"},
        {{"--dflash", "target-only"}, ""},
        {{"--dflash", "Target-only"}, "--dflash: 'Target-only' is not a valid value"},
        {{"text-chat-gemma4"}, ""},
        {{"text-chat-Gemma4"},
         "model: 'text-chat-Gemma4' is not a valid value; expected one of: image-nemotron"},
    };
    for (const auto& c : cases) {
        EnumerationCommand command;
        const std::string error = command.parse(c.words);
        const std::string label = testing::PrintToString(c.words);
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << label;
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << label << ": " << error;
        }
    }
    // Drafting modes are not listed anywhere, not even in the refusal.
    EnumerationCommand command;
    EXPECT_EQ(command.parse({"--dflash", "draft"}), "--dflash: 'draft' is not a valid value");
}

TEST(CLIEnumerationArgument, ParsedValuesReachTheCommandAndDefaultsStayUntouched) {
    EnumerationCommand command;
    ASSERT_EQ(command.parse({"--variant", "distilled", "--dflash", "target-only", "text-chat-gemma4"}), "");
    EXPECT_EQ(command.variant, LTXVideoVariant::distilled);
    EXPECT_EQ(command.dflash, LagunaDFlashRoutingMode::targetOnly);
    EXPECT_EQ(command.model, ManagedModelID::gemma4);
    EXPECT_EQ(command.sampler, LTXSamplerMode::euler);
    EXPECT_EQ(command.encoding, AudioWAVEncoding::pcm24);

    EnumerationCommand other;
    ASSERT_EQ(other.parse({"--sampler", "gradient-estimating-euler", "--encoding", "float32"}), "");
    EXPECT_EQ(other.sampler, LTXSamplerMode::gradientEstimatingEuler);
    EXPECT_EQ(other.encoding, AudioWAVEncoding::float32);
    EXPECT_EQ(other.variant, std::nullopt);
    EXPECT_EQ(other.model, std::nullopt);
}

TEST(CLIEnumerationArgument, HelpShowsTheDefaultAndTheValuesInTableOrder) {
    const EnumerationCommand command;
    const std::string sampler = command.helpLine("--sampler");
    EXPECT_NE(sampler.find("{euler,res2s,euler-ancestral,cfg-plus-plus,gradient-estimating-euler}"),
              std::string::npos)
        << sampler;
    EXPECT_NE(sampler.find("=euler"), std::string::npos) << sampler;

    const std::string variant = command.helpLine("--variant");
    EXPECT_NE(variant.find("{unified-av,distilled}"), std::string::npos) << variant;
    EXPECT_EQ(variant.find("="), std::string::npos) << variant;

    const std::string dflash = command.helpLine("--dflash");
    ASSERT_FALSE(dflash.empty());
    for (const char* absent : {"{", "=", "automatic", "target-only"}) {
        EXPECT_EQ(dflash.find(absent), std::string::npos) << absent << " in " << dflash;
    }
}

TEST(CLIEnumerationArgument, CompletionValuesComeFromTheOptionsOwnTable) {
    EnumerationCommand command;
    EXPECT_EQ(CLIEnumerationArgument::completionValues(*command.app.get_option("--sampler")),
              Spellings({"euler", "res2s", "euler-ancestral", "cfg-plus-plus", "gradient-estimating-euler"}));
    EXPECT_EQ(CLIEnumerationArgument::completionValues(*command.app.get_option("--dflash")), std::nullopt);
    EXPECT_EQ(CLIEnumerationArgument::completionValues(*command.app.get_option("model"))->size(), 211u);

    std::string plain;
    CLI::Option* other = command.app.add_option("--name", plain)->check(CLI::IsMember({"a", "b"}));
    EXPECT_EQ(CLIEnumerationArgument::completionValues(*other), std::nullopt);
}

}  // namespace
}  // namespace zandrel
