#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ImageFamilyIdentification.hpp"
#include "catalog/ModelFamilyIdentifier.hpp"
#include "catalog/TextChatFamilyIdentification.hpp"
#include "catalog/VideoGenerationModelProfile.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {

// Readable failures; found by the test framework beside the type.
inline void PrintTo(const ZandrelModelIdentification& identification, std::ostream* stream) {
    *stream << (identification.kind == ZandrelModelIdentification::Kind::family ? "family " : "managed ")
            << identification.id;
}

namespace {

namespace fs = std::filesystem;
using Identification = std::optional<ZandrelModelIdentification>;
using Manifest = ZandrelModelManifest;
using Profile = VideoGenerationModelProfile;

Identification family(const char* id) {
    return ZandrelModelIdentification::family(id);
}
Identification managed(const char* id) {
    return ZandrelModelIdentification::managedModel(id);
}

ZandrelCommandInvocation invocation(std::map<std::string, std::vector<std::string>> values = {}) {
    return ZandrelCommandInvocation(std::move(values), {});
}

void touch(const fs::path& file, const std::string& text = "") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

const std::vector<std::string> audioToVideoFiles{
    "split_model.json",
    "config.json",
    "connector.safetensors",
    "transformer-dev.safetensors",
    "ltx-2.3-22b-distilled-lora-384-1.1.safetensors",
    "vae_decoder.safetensors",
    "vae_encoder.safetensors",
    "audio_vae.safetensors",
    "spatial_upscaler_x2_v1_1.safetensors",
};

// The model store, the home folder and the location registry all live in one temporary folder, so
// nothing the user has installed can change an answer.
class AreaFamilyIdentificationTests : public ::testing::Test {
protected:
    fs::path folder(const std::string& name, const std::vector<std::string>& files) const {
        const fs::path path = root_ / name;
        fs::create_directories(path);
        for (const auto& file : files) {
            touch(path / file);
        }
        return path;
    }

    std::string manifestFolder(const std::string& name, Manifest::Family family,
                               std::optional<Manifest::Engine> engine = std::nullopt,
                               std::optional<Manifest::Variant> variant = std::nullopt,
                               std::optional<Manifest::Tier> tier = std::nullopt) const {
        const fs::path path = folder(name, {});
        Manifest manifest{};
        manifest.schemaVersion = Manifest::currentSchemaVersion;
        manifest.id = name;
        manifest.family = family;
        manifest.engine = engine;
        manifest.variant = variant;
        manifest.tier = tier;
        manifest.write(path);
        return path.string();
    }

    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
    const ScopedEnvironmentVariable models_{"ZANDREL_MODELS_DIR", (root_ / "models").string()};
    const ScopedEnvironmentVariable home_{"HOME", (root_ / "home").string()};
    const ScopedEnvironmentVariable dataHome_{"XDG_DATA_HOME", (root_ / "data").string()};
    const ScopedEnvironmentVariable configHome_{"XDG_CONFIG_HOME", (root_ / "config").string()};
    const ScopedEnvironmentVariable legacyRoot_{"ZANDREL_VIDEO_LTX_MODEL_ROOT", std::nullopt};
};

// Replaces the video families' own folder checks for one test with markers the test lays out.
class FakeVideoChecks {
public:
    FakeVideoChecks() {
        VideoModelResourceChecks checks;
        const auto has = [](const fs::path& root, const char* marker) { return fs::exists(root / marker); };
        checks.miniMaxH3Task = [has](const fs::path& root) -> std::optional<std::string> {
            for (const char* task : {"fl2va", "ref2va"}) {
                if (has(root, (std::string("h3.") + task).c_str())) {
                    return task;
                }
            }
            return std::nullopt;
        };
        checks.miniMaxH3TransformerStorage = [has](const fs::path& root) {
            return has(root, "q4.marker") ? MiniMaxH3TransformerStorage::affineQ4
                                          : MiniMaxH3TransformerStorage::compactBF16;
        };
        checks.ltx25FullMissingFiles = [has](const fs::path& root) {
            return has(root, "ltx25-full.marker")
                       ? VideoModelResourceChecks::PathList{}
                       : VideoModelResourceChecks::PathList{root / "ltx25-full.marker"};
        };
        checks.ltx25MissingFiles = [has](const fs::path& root) {
            return has(root, "ltx25-full.marker") || has(root, "ltx25.marker")
                       ? VideoModelResourceChecks::PathList{}
                       : VideoModelResourceChecks::PathList{root / "ltx25.marker"};
        };
        previous_ = installVideoModelResourceChecks(std::move(checks));
    }
    ~FakeVideoChecks() { installVideoModelResourceChecks(std::move(previous_)); }
    FakeVideoChecks(const FakeVideoChecks&) = delete;
    FakeVideoChecks& operator=(const FakeVideoChecks&) = delete;

private:
    VideoModelResourceChecks previous_;
};

TEST_F(AreaFamilyIdentificationTests, ImageFamiliesFollowTheManifestBackend) {
    using Family = Manifest::Family;
    using Engine = Manifest::Engine;
    using Variant = Manifest::Variant;
    const fs::path broken = folder("broken", {});
    touch(broken / "zandrel_model.json", "{not json");
    const struct {
        std::string model;
        Identification generate;
        Identification trainLoRA;
    } cases[] = {
        // FLUX.2 weights share the Klein layout: only the variant names the family.
        {manifestFolder("klein-plain", Family::klein), std::nullopt, family("klein")},
        {manifestFolder("klein-standard", Family::klein, std::nullopt, Variant::standard),
         family("flux2-dev"), family("klein")},
        {manifestFolder("klein-base", Family::klein, std::nullopt, Variant::base), family("klein"),
         family("klein")},
        {manifestFolder("klein-distilled", Family::klein, std::nullopt, Variant::distilled), family("klein"),
         family("klein")},
        {manifestFolder("qwen-turbo", Family::qwen, Engine::qwenImage21, std::nullopt, Manifest::Tier::turbo),
         family("qwen-21-turbo"), std::nullopt},
        {manifestFolder("qwen-plain", Family::qwen, Engine::qwenImage21), family("qwen-21"), std::nullopt},
        {manifestFolder("image-qwen-edit-2511-lightning", Family::qwen, Engine::qwenImageEdit),
         family("qwen-edit-lightning"), std::nullopt},
        {manifestFolder("qwen-without-engine", Family::qwen), std::nullopt, std::nullopt},
        {manifestFolder("flux3-wrong-engine", Family::flux3, Engine::flux1), std::nullopt, std::nullopt},
        {manifestFolder("h3", Family::h3Image, Engine::miniMaxH3Image), family("z3-uzodi"), std::nullopt},
        {manifestFolder("krea-base", Family::krea, std::nullopt, Variant::base), family("krea"),
         family("krea")},
        {manifestFolder("krea-standard", Family::krea, std::nullopt, Variant::standard), family("krea"),
         std::nullopt},
        {manifestFolder("gemma", Family::gemma, Engine::gemma4), std::nullopt, std::nullopt},
        {broken.string(), std::nullopt, std::nullopt},
        {folder("no-manifest", {}).string(), std::nullopt, std::nullopt},
        // Managed ids spelled exactly are judged by their catalog template.
        {"image-flux2-dev", family("flux2-dev"), family("klein")},
        {"image-qwen-21-turbo", family("qwen-21-turbo"), std::nullopt},
        {"image-qwen-edit-2511-lightning", family("qwen-edit-lightning"), std::nullopt},
        {"image-klein-base", family("klein"), family("klein")},
        {"image-flux1-dev", family("flux1"), std::nullopt},
        {"image-no-such-model", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelFamilyIdentifier::identify("image.generate", testCase.model, invocation()),
                  testCase.generate)
            << testCase.model;
        EXPECT_EQ(ModelFamilyIdentifier::identify("image.train-lora", testCase.model, invocation()),
                  testCase.trainLoRA)
            << testCase.model;
    }
}

TEST_F(AreaFamilyIdentificationTests, VideoFamiliesFollowTheFolderLayout) {
    const FakeVideoChecks checks;
    std::vector<std::string> fullFiles = audioToVideoFiles;
    fullFiles.emplace_back("vocoder.safetensors");
    const auto root = [&](const std::string& name, const std::vector<std::string>& files) {
        return folder(name, files).string();
    };
    const std::string a2v = root("a2v", audioToVideoFiles);
    const std::string full = root("full", fullFiles);
    const std::string split = root("split", {"split_model.json", "transformer-distilled.safetensors"});
    const std::string split22 = root("split22", {"split_model.json", "transformer-distilled.safetensors"});
    touch(fs::path(split22) / "config.json", R"({"model_version": "2.2"})");
    const std::string split23 = root("split23", {"split_model.json", "transformer-distilled.safetensors"});
    touch(fs::path(split23) / "config.json", R"({"model_version": "2.3.0"})");
    const std::string ltx25Full = root("ltx25-full", {"ltx25-full.marker"});
    const std::string ltx25 = root("ltx25", {"ltx25.marker"});
    const std::string ltx25Diffusion =
        root("ltx25-diffusion", {"ltx25.marker", "vae/ltx-2.5-video-vae-bf16.safetensors"});
    const std::string h3 = root("h3", {"h3.fl2va"});
    const std::string h3Q4 = root("h3-q4", {"h3.fl2va", "q4.marker"});
    const std::string ref2va = root("ref2va", {"h3.ref2va"});
    const std::string empty = root("empty", {});
    const std::string missing = (root_ / "nothing-here").string();

    const struct {
        std::string model;
        Identification generate;
        Identification retake;
        Identification session;
    } cases[] = {
        {a2v, family("ltx23-a2vid"), std::nullopt, std::nullopt},
        {full, family("ltx23-full"), std::nullopt, family("ltx23-full")},
        // A split folder without a readable configuration is an older 2.3 export.
        {split, family("ltx23-distilled"), std::nullopt, family("ltx23-distilled")},
        {split23, family("ltx23-distilled"), std::nullopt, family("ltx23-distilled")},
        {split22, family("ltx-merged"), std::nullopt, std::nullopt},
        {ltx25Full, family("ltx25-full"), family("ltx25-full"), family("ltx25-full")},
        {ltx25, family("ltx25-distilled"), family("ltx25-distilled"), family("ltx25-distilled")},
        {ltx25Diffusion, family("ltx25-distilled-diffusion"), family("ltx25-distilled-diffusion"),
         family("ltx25-distilled-diffusion")},
        {h3, family("h3-fl2va"), std::nullopt, std::nullopt},
        {h3Q4, family("h3-fl2va-q4"), std::nullopt, std::nullopt},
        {ref2va, family("h3-ref2va"), std::nullopt, std::nullopt},
        {empty, family("ltx-merged"), std::nullopt, std::nullopt},
        {missing, std::nullopt, std::nullopt, std::nullopt},
        // Not installed: the layout its install will have, and the session's own default.
        {"video-ltx23-full-mlx", family("ltx23-full"), std::nullopt, family("ltx23-full")},
        {"video-ltx23-a2vid-mlx", family("ltx23-a2vid"), std::nullopt, std::nullopt},
        {"video-ltx25-distilled-bf16", family("ltx25-distilled"), std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        // A folder is also named once more as the explicit root; an id never is.
        std::vector<ZandrelCommandInvocation> invocations{invocation()};
        if (testCase.model.starts_with('/')) {
            invocations.push_back(invocation({{"--model-root", {testCase.model}}}));
        }
        for (const auto& given : invocations) {
            EXPECT_EQ(ModelFamilyIdentifier::identify("video.generate", testCase.model, given),
                      testCase.generate)
                << testCase.model;
            EXPECT_EQ(ModelFamilyIdentifier::identify("video.retake", testCase.model, given), testCase.retake)
                << testCase.model;
            EXPECT_EQ(ModelFamilyIdentifier::identify("video.session", testCase.model, given),
                      testCase.session)
                << testCase.model;
        }
    }
}

TEST_F(AreaFamilyIdentificationTests, FastH3NeedsItsIdAsTheModelOptionAndNoAdapter) {
    const FakeVideoChecks checks;
    const std::string h3 = folder("h3", {"h3.fl2va"}).string();
    const std::string h3Q4 = folder("h3-q4", {"h3.fl2va", "q4.marker"}).string();
    const std::string fast = "video-minimax-h3-fasth3-vsa-datafree-mlx";
    const struct {
        std::string model;
        ZandrelCommandInvocation given;
        Identification expected;
    } cases[] = {
        {h3, invocation({{"--model", {" " + fast + " "}}}), family("h3-fast")},
        {h3, invocation({{"--model", {fast}}, {"--h3-adapter", {"adapter.safetensors"}}}),
         family("h3-fl2va")},
        {h3Q4, invocation({{"--model", {fast}}, {"--h3-adapter", {}}}), family("h3-fl2va-q4")},
        {h3, invocation({{"--model", {"video-minimax-h3-fl2va-bf16-mlx"}}}), family("h3-fl2va")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelFamilyIdentifier::identify("video.generate", testCase.model, testCase.given),
                  testCase.expected)
            << testCase.model;
    }
}

TEST_F(AreaFamilyIdentificationTests, RequestedVariantChoosesTheConventionalFolder) {
    // The legacy id stands for whichever older install the variant finds.
    folder("models/LTX-2-distilled-bf16", {"split_model.json", "transformer-distilled.safetensors"});
    std::vector<std::string> fullFiles = audioToVideoFiles;
    fullFiles.emplace_back("vocoder.safetensors");
    folder("home/models/video-ltx23-full-mlx", fullFiles);
    const std::string elsewhere = folder("elsewhere", audioToVideoFiles).string();
    const struct {
        std::map<std::string, std::vector<std::string>> options;
        Identification expected;
    } cases[] = {
        {{}, family("ltx23-distilled")},
        {{{"--dfr", {}}}, family("ltx23-full")},
        {{{"--variant", {"unified-av"}}}, family("ltx23-full")},
        {{{"--variant", {"distilled"}}}, family("ltx23-distilled")},
        {{{"--output-mode", {"audio-video"}}}, family("ltx23-full")},
        {{{"--output-mode", {"video-only"}}, {"--dfr", {}}}, family("ltx23-distilled")},
        {{{"--audio", {"  "}}, {"--output-mode", {"video-only"}}}, family("ltx23-distilled")},
        {{{"--audio", {"speech.wav"}}, {"--output-mode", {"video-only"}}}, family("ltx23-full")},
        // A root other than the model argument is not the model's folder.
        {{{"--model-root", {elsewhere}}}, family("ltx23-distilled")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            ModelFamilyIdentifier::identify("video.generate", "video-ltx-av", invocation(testCase.options)),
            testCase.expected)
            << testCase.options.size();
    }
}

TEST(VideoGenerationModelProfileTests, FamilyIdsAndManagedIdsMapToProfiles) {
    namespace Profiles = VideoGenerationModelProfiles;
    EXPECT_EQ(Profiles::fromVideoGenerateFamily("h3-fast-adapter"), Profile::h3FL2VA);
    EXPECT_EQ(Profiles::fromVideoGenerateFamily("ltx25-distilled-diffusion"), Profile::ltx25Distilled);
    EXPECT_EQ(Profiles::fromVideoGenerateFamily("wan22-ti2v"), Profile::wan);
    EXPECT_EQ(Profiles::fromVideoGenerateFamily("ltx25-full"), Profile::ltx25Full);
    EXPECT_EQ(Profiles::fromVideoGenerateFamily("LTX25-FULL"), Profile::unknown);
    // The merged layout is never assumed for an id alone.
    EXPECT_EQ(Profiles::managed("video-ltx-av"), Profile::unknown);
    EXPECT_EQ(Profiles::managed("video-ltx23-a2vid-mlx"), Profile::ltx23AudioToVideo);
    EXPECT_EQ(Profiles::managed("video-no-such-model"), Profile::unknown);
    EXPECT_EQ(toString(Profile::h3Ref2VA), "minimax_h3_ref2va_mlx");
}

TEST_F(AreaFamilyIdentificationTests, TesseraFamilyComesFromTheConvertedConfiguration) {
    const auto converted = [&](const std::string& name, const std::string& modelID, bool weights) {
        const fs::path path = folder(
            name, weights ? std::vector<std::string>{"model.safetensors"} : std::vector<std::string>{});
        touch(path / "config.json", R"({"model_id": ")" + modelID + R"(", "variant": "nano"})");
        return path;
    };
    const fs::path teacher = converted("teacher", "vision-embed-tessera-v2-teacher", true);
    const fs::path renamed = converted("renamed", "vision-embed-tessera-v2-small", false);
    touch(renamed / "weights-v2.safetensors");
    const struct {
        std::string model;
        Identification expected;
    } cases[] = {
        {teacher.string(), family("tessera-teacher")},
        {converted("nano", "vision-embed-tessera-v2-nano", true).string(), family("tessera-student")},
        {converted("large", "vision-embed-tessera-v2-large", true).string(), family("tessera-student")},
        // A weights file of its own name takes the configuration beside it.
        {(renamed / "weights-v2.safetensors").string(), family("tessera-student")},
        {renamed.string(), std::nullopt},
        {converted("unknown", "vision-embed-olmoearth-v12-nano", true).string(), std::nullopt},
        {folder("no-config", {"model.safetensors"}).string(), std::nullopt},
        {(root_ / "absent").string(), std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelFamilyIdentifier::identify("geo.tessera", testCase.model, invocation()),
                  testCase.expected)
            << testCase.model;
    }
}

TEST(TextTrainLoRAIdentificationTests, EachTrainerTakesItsOwnModels) {
    const struct {
        const char* model;
        Identification expected;
    } cases[] = {
        {"text-chat-gemma4-12b", family("gemma4")},
        {"vision-chat-gemma4-12b", family("gemma4-vlm")},
        {"text-chat-laguna-xs-2-1", family("laguna-xs")},
        {"text-chat-laguna-s-2-1", std::nullopt},
        {"vision-chat-rereded-2-mini", family("rereded2-mini")},
        {"vision-chat-rereded-2-small", std::nullopt},
        {"text-chat-rereded-small", family("rereded")},
        {"text-chat-lfm25-a1b-8bit", family("lfm2-a1b")},
        {"text-chat-lfm25-a1b-bf16", std::nullopt},
        {"text-chat-q36-nano", std::nullopt},
        // An alias is answered with its catalog id before any trainer is asked.
        {"TEXT-CHAT-GEMMA4-12B", managed("text-chat-gemma4-12b")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelFamilyIdentifier::identify("text.train-lora", testCase.model, invocation()),
                  testCase.expected)
            << testCase.model;
    }
    // Vision training runs one example at a time.
    EXPECT_EQ(
        (TextLoRATrainingOptions{.model = "vision-chat-gemma4-12b", .batchSize = 2}.resolvedTrainingFamily()),
        std::nullopt);
    EXPECT_EQ(
        (TextLoRATrainingOptions{.model = "text-chat-gemma4-12b", .batchSize = 4}.resolvedTrainingFamily()),
        TextLoRATrainingFamily::gemma4);
}

}  // namespace
}  // namespace zandrel
