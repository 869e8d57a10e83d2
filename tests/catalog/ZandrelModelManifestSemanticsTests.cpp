#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/ZandrelModelManifestSemantics.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel {
namespace {

using Manifest = ZandrelModelManifest;

// A manifest of a chat model that passes every check; each case spoils one thing.
Manifest soundChatManifest() {
    Manifest manifest{};
    manifest.schemaVersion = 3;
    manifest.id = "text-chat-gemma4-nano";
    manifest.engine = fromString<ManifestEngine>("gemma-4");
    manifest.family = fromString<ManifestFamily>("gemma");
    manifest.tier = fromString<ManifestTier>("nano");
    manifest.variant = fromString<ManifestVariant>(toString(ManifestVariant{}));
    manifest.precision = fromString<ManifestPrecision>("bf16");
    manifest.supports = std::vector<ManifestCapability>{ManifestCapability::chat};
    ManifestComponents components;
    components.tokenizer = ManifestComponentRef::local("tokenizer");
    components.textEncoder = ManifestComponentRef::local("text_encoder");
    manifest.components = components;
    return manifest;
}

struct Case {
    std::string label;
    std::function<void(Manifest&)> change;
    std::optional<std::string> expectedID;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

Manifest::Quantization quantization(std::optional<std::int64_t> bits, std::optional<std::int64_t> groupSize) {
    Manifest::Quantization q{};
    q.bits = bits;
    q.groupSize = groupSize;
    return q;
}

TEST(ZandrelModelManifestSemantics, ReportsEachInconsistencyWithItsOwnLine) {
    const std::vector<Case> cases = {
        {"sound", [](Manifest&) {}, "text-chat-gemma4-nano", {}, {}},
        {"other id",
         [](Manifest&) {},
         "text-chat-other",
         {},
         {"Manifest id mismatch: expected=text-chat-other found=text-chat-gemma4-nano"}},
        {"newer schema",
         [](Manifest& m) { m.schemaVersion = 4; },
         std::nullopt,
         {"Manifest schemaVersion=4 is newer than this build supports (3)."},
         {}},
        {"family against id",
         [](Manifest& m) {
             m.id = "image-flux2-dev";
             m.family = fromString<ManifestFamily>("flux1");
         },
         std::nullopt,
         {"Manifest family mismatch: id implies klein but manifest says flux1.",
          "Manifest engine mismatch: family=flux1 expects flux1."},
         {}},
        {"tier against id",
         [](Manifest& m) { m.tier = fromString<ManifestTier>("max"); },
         std::nullopt,
         {"Manifest tier mismatch: id implies nano but manifest says max."},
         {}},
        {"tts family with a non-tts engine",
         [](Manifest& m) {
             m.id = "speech-x";
             m.family = fromString<ManifestFamily>("tts");
             m.engine = fromString<ManifestEngine>("zavi");
             m.components.reset();
         },
         std::nullopt,
         {"Manifest engine mismatch: family=tts expects qwen3-tts, breeze-tts, varidi-tts, or drama3-tts."},
         {"Manifest missing components."}},
        {"int4 without block on a self-describing engine",
         [](Manifest& m) { m.precision = fromString<ManifestPrecision>("int4"); },
         std::nullopt,
         {},
         {}},
        {"int4 without block on flux2-klein",
         [](Manifest& m) {
             m.precision = fromString<ManifestPrecision>("int4");
             m.engine = fromString<ManifestEngine>("flux2-klein");
             m.family.reset();
         },
         std::nullopt,
         {},
         {"Quantized precision (int4) requires quantization metadata.", "Manifest missing family."}},
        {"bad bits and group size",
         [](Manifest& m) {
             m.precision = fromString<ManifestPrecision>("int4");
             m.quantization = quantization(16, 0);
         },
         std::nullopt,
         {},
         {"Invalid quantization.bits=16 (expected 1\u20138).",
          "Invalid quantization.groupSize=0 (expected > 0)."}},
        {"bf16 with a block",
         [](Manifest& m) { m.quantization = quantization(4, 64); },
         std::nullopt,
         {"Manifest includes quantization metadata but precision=bf16."},
         {}},
        {"missing fields",
         [](Manifest& m) {
             m.precision.reset();
             m.variant.reset();
             m.supports.reset();
         },
         std::nullopt,
         {},
         {"Manifest missing precision.", "Manifest missing variant.",
          "Manifest missing supports[] capabilities."}},
        {"ace-step needs only a tokenizer entry",
         [](Manifest& m) {
             m.id = "music-x";
             m.family = fromString<ManifestFamily>("music");
             m.engine = fromString<ManifestEngine>("ace-step");
             m.tier.emplace();
             m.components = ManifestComponents{};
         },
         std::nullopt,
         {},
         {"Manifest components missing tokenizer."}},
        {"ideogram image components",
         [](Manifest& m) {
             m.id = "image-ideogram4-x";
             m.family = fromString<ManifestFamily>("ideogram");
             m.engine = fromString<ManifestEngine>("ideogram-4");
             m.tier.emplace();
             m.supports = std::vector<ManifestCapability>{ManifestCapability::txt2img};
             m.components->transformer = ManifestComponentRef::local("transformer");
         },
         std::nullopt,
         {},
         {"Manifest components missing unconditional_transformer.", "Manifest components missing vae.",
          "Manifest components missing scheduler."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Manifest manifest = soundChatManifest();
        c.change(manifest);
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
        ZandrelModelManifestSemantics::validateManifestSemantics(manifest, c.expectedID, warnings, errors);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(ZandrelModelManifestSemantics, InfersFamilyAndTierFromTheIdAlone) {
    struct Row {
        std::string id;
        std::string family;
        std::string tier;
    };
    const std::vector<Row> rows = {
        {"image-flux2-dev", "klein", ""},           {"vision-chat-q38-27b-4bit", "qwen", ""},
        {"text-chat-gemma4-nano", "gemma", "nano"}, {"speech-diarization-x-small", "asr", "small"},
        {"text-chat-tavi-agent", "tavi", ""},       {"music-magenta-rt2-base", "music", "base"},
        {"text-chat-unknown-turbo", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const auto family = ZandrelModelManifestSemantics::inferFamily(row.id);
        const auto tier = ZandrelModelManifestSemantics::inferTier(row.id);
        EXPECT_EQ(family ? std::string(toString(*family)) : "", row.family);
        EXPECT_EQ(tier ? std::string(toString(*tier)) : "", row.tier);
    }
}

}  // namespace
}  // namespace zandrel
