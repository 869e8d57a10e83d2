#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ZandrelModelValidator.hpp"
#include "contract/RawValueEnumeration.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file, const std::string& contents = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << contents;
}

// Nothing is installed: tests never look into the user's real model store.
std::optional<fs::path> notInstalled(ManagedModelID) {
    return std::nullopt;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Creates whatever the rule of the catalog entry reports missing until it reports nothing, the way an
// installer would lay the files out: patterns become one matching file, folders get a weights
// file, an index names one shard. Answers the paths the empty folder was missing at first.
std::vector<fs::path> fillUntilComplete(const ManagedModelSpec& spec, const fs::path& root) {
    const std::vector<fs::path> first = ManagedModelFolderRules::missingPaths(spec, root);
    for (int round = 0; round < 8; ++round) {
        const auto missing = ManagedModelFolderRules::missingPaths(spec, root);
        if (missing.empty()) {
            break;
        }
        for (const fs::path& path : missing) {
            const std::string name = path.filename().string();
            if (name.find('*') != std::string::npos) {
                touch(path.parent_path() / (name.find("imatrix") != std::string::npos ? "f-imatrix.gguf"
                                            : name.ends_with(".safetensors")      ? "model.safetensors"
                                                                                  : "f.gguf"));
            } else if (name.ends_with(".index.json")) {
                const std::string stem = name.substr(0, name.find('.'));
                // Named like a prediction-head tensor, so that a companion's index counts as well.
                touch(path, "{\"weight_map\":{\"mtp.w\":\"" + stem + "-00001-of-00001.safetensors\"}}");
            } else if (fs::is_directory(path)) {
                touch(path / "weights.safetensors");
            } else if (path.has_extension()) {
                // Configurations are documents, as some checks read them once the files are there.
                touch(path, path.extension() == ".json" ? "{}" : "x");
            } else {
                fs::create_directories(path);
            }
        }
    }
    return first;
}

class ZandrelModelValidatorTest : public TemporaryFolderTest {};

TEST_F(ZandrelModelValidatorTest, BoundFolderReportNamesEachMissingRequiredFilePerValidationKind) {
    std::map<ManagedModelValidationKind, ManagedModelSpec> firstSpecOfKind;
    for (const ManagedModelSpec& spec : ManagedModelCatalog::allKnownSpecs()) {
        if (!spec.installShape().isSingleFile()) {
            firstSpecOfKind.emplace(spec.validationKind(), spec);
        }
    }
    std::set<ManagedModelValidationKind> kindsCovered;
    for (const auto& [kind, spec] : firstSpecOfKind) {
        SCOPED_TRACE(spec.id());
        const fs::path root = folder_ / spec.id();
        fs::create_directories(root);
        if (ManagedModelFolderRules::missingPaths(spec, root) == std::vector<fs::path>{fs::canonical(root)}) {
            continue;  // a family rule this build leaves to the family
        }
        using Kind = ManagedModelValidationKind;
        if (kind == Kind::nemotronBolt || kind == Kind::nemotronOmni || kind == Kind::insightFaceBuffaloL ||
            kind == Kind::falconPerception || kind == Kind::sam31 || kind == Kind::dezozid || kind == Kind::d1 ||
            kind == Kind::ltxVideo25) {
            // Judged against pinned checkpoints or sizes the filler cannot meet, by index or configuration
            // contents it does not write, or reported by file name alone: their own tests cover them.
            continue;
        }
        const std::vector<fs::path> required = fillUntilComplete(spec, root);
        ASSERT_TRUE(ManagedModelFolderRules::missingPaths(spec, root).empty());
        EXPECT_TRUE(
            ZandrelModelValidator::validateRegisteredBinding(root, spec.id(), true, notInstalled).isValid());
        kindsCovered.insert(kind);

        for (const fs::path& path : required) {
            if (path.filename().string().find('*') != std::string::npos) {
                continue;
            }
            SCOPED_TRACE(path.string());
            const fs::path aside = folder_ / "aside";
            fs::rename(path, aside);
            const auto report =
                ZandrelModelValidator::validateRegisteredBinding(root, spec.id(), true, notInstalled);
            if (ManagedModelFolderRules::missingPaths(spec, root).empty()) {
                // Another file the layout accepts stands in for this one (a weights scan finds a shard).
                EXPECT_TRUE(report.isValid());
            } else {
                EXPECT_FALSE(report.isValid());
                const bool named = std::any_of(
                    report.errors.begin(), report.errors.end(),
                    [&](const std::string& line) { return line.ends_with(": " + path.string()); });
                EXPECT_TRUE(named);
            }
            fs::rename(aside, path);
        }
    }
    EXPECT_GE(kindsCovered.size(), 5u);
    using Kind = ManagedModelValidationKind;
    for (const Kind kind : {Kind::flux1, Kind::qwenImageEdit, Kind::senseNovaU15, Kind::gemma4,
                            Kind::gemma4Unified, Kind::gemma4MTPAssistant, Kind::tessera}) {
        EXPECT_TRUE(kindsCovered.contains(kind)) << toString(kind);
    }
}

TEST_F(ZandrelModelValidatorTest, FourBitZImageFolderNeedsNoComponentConfigurations) {
    for (const char* file : {"tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
                             "tokenizer/merges.txt", "tokenizer/vocab.json", "transformer/model.safetensors",
                             "text_encoder/model.safetensors", "vae/model.safetensors"}) {
        touch(folder_ / file);
    }
    const auto fourBit = ZandrelModelValidator::validate(folder_, "image-zimage-nano", notInstalled);
    EXPECT_FALSE(contains(fourBit.warnings, "Missing model root marker (expected model_index.json)."));
    EXPECT_FALSE(contains(fourBit.errors, "Missing transformer/config.json"));
    EXPECT_FALSE(contains(fourBit.errors, "Missing scheduler/scheduler_config.json."));

    // With diffusers autoencoder weights the folder is no 4-bit one, and the configurations count.
    fs::rename(folder_ / "vae" / "model.safetensors",
               folder_ / "vae" / "diffusion_pytorch_model.safetensors");
    fs::create_directories(folder_ / "scheduler");
    const auto mixed = ZandrelModelValidator::validate(folder_, "image-zimage-nano", notInstalled);
    EXPECT_TRUE(contains(mixed.warnings, "Missing model root marker (expected model_index.json)."));
    EXPECT_TRUE(contains(mixed.errors, "Missing transformer/config.json"));
    EXPECT_TRUE(contains(mixed.errors, "Missing scheduler/scheduler_config.json."));
}

TEST_F(ZandrelModelValidatorTest, BindingOfAnUnknownIdOrAMissingFolderIsOneError) {
    touch(folder_ / "file");
    struct Case {
        fs::path root;
        std::string id;
        std::string error;
    };
    const std::vector<Case> cases = {
        {folder_ / "absent", "text-chat-kelvara", "Missing model directory"},
        {folder_ / "file", "text-chat-kelvara", "Missing model directory"},
        {folder_, "no-such-model", "Unknown canonical model id: no-such-model"},
    };
    for (const Case& c : cases) {
        const auto report =
            ZandrelModelValidator::validateRegisteredBinding(c.root, c.id, false, notInstalled);
        EXPECT_EQ(report.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(report.warnings.empty());
    }
}

TEST_F(ZandrelModelValidatorTest, MissingFolderOrRegularFileIsOneError) {
    touch(folder_ / "file");
    for (const fs::path& root : {folder_ / "absent", folder_ / "file"}) {
        const auto report = ZandrelModelValidator::validate(root, std::nullopt, notInstalled);
        EXPECT_EQ(report.errors, std::vector<std::string>{"Missing model directory"});
        EXPECT_TRUE(report.warnings.empty());
        EXPECT_FALSE(report.manifest);
    }
}

TEST_F(ZandrelModelValidatorTest, EmptyFolderNeedsAManifestAndTheImageComponents) {
    const auto report = ZandrelModelValidator::validate(folder_, std::nullopt, notInstalled);
    EXPECT_EQ(report.errors,
              (std::vector<std::string>{
                  "Missing zandrel_model.json. Manifests are required (no heuristic guessing).",
                  "Missing component directory for transformer: " + (folder_ / "transformer").string(),
                  "Missing component directory for text_encoder: " + (folder_ / "text_encoder").string(),
                  "Missing component directory for vae: " + (folder_ / "vae").string(),
                  "Missing tokenizer directory.",
              }));
    EXPECT_EQ(report.warnings,
              std::vector<std::string>{"Missing model root marker (expected model_index.json)."});
}

TEST_F(ZandrelModelValidatorTest, UndecodableManifestIsReportedAndTheFolderCheckedWithoutIt) {
    touch(folder_ / "zandrel_model.json", "{ not json");
    const auto report = ZandrelModelValidator::validate(folder_, std::nullopt, notInstalled);
    ASSERT_GE(report.errors.size(), 2u);
    EXPECT_TRUE(report.errors[0].starts_with("Failed to decode zandrel_model.json: "));
    EXPECT_EQ(report.errors[1],
              "Missing zandrel_model.json. Manifests are required (no heuristic guessing).");
    EXPECT_FALSE(report.manifest);
}

TEST_F(ZandrelModelValidatorTest, ComponentsAreCheckedAndIncompleteDownloadsFound) {
    ZandrelModelManifest manifest{};
    manifest.schemaVersion = 3;
    manifest.id = "image-fixture";
    manifest.supports = std::vector<ManifestCapability>{ManifestCapability::txt2img};
    ManifestComponents components;
    components.transformer = ManifestComponentRef::anyOf(
        {ManifestComponentRef::local("absent"), ManifestComponentRef::model("not-a-model", "x")});
    components.textEncoder = ManifestComponentRef::remote("org/repo", std::nullopt, "te");
    components.vae = ManifestComponentRef::local("vae");
    manifest.components = components;
    ASSERT_FALSE(manifest.write(folder_));
    touch(folder_ / "model_index.json");
    touch(folder_ / "vae" / "weights.bin");
    touch(folder_ / "vae" / "deep" / "er" / "part.incomplete");
    touch(folder_ / "tokenizer" / ".hidden.partial");
    fs::create_directories(folder_ / "scheduler" / "folder.incomplete");

    const auto report = ZandrelModelValidator::validate(folder_, std::nullopt, notInstalled);
    const auto& errors = report.errors;
    const std::vector<std::string> expectedInOrder = {
        "Component transformer could not be resolved from anyOf candidates.",
        "  - Missing component directory for transformer: " + (folder_ / "absent").string(),
        "  - Component transformer references unknown model id: not-a-model",
        "Component text_encoder references remote content, which is not yet resolvable in this validator.",
        "Missing vae/config.json",
        "No *.safetensors weights found in vae/",
        "Missing scheduler/scheduler_config.json.",
        "Found incomplete download markers (*.incomplete / *.partial).",
        "Found incomplete download markers under vae component.",
    };
    auto from = errors.begin();
    for (const std::string& line : expectedInOrder) {
        const auto found = std::find(from, errors.end(), line);
        EXPECT_NE(found, errors.end()) << line;
        if (found != errors.end()) {
            from = found + 1;
        }
    }
    EXPECT_EQ(report.warnings.end(), std::find(report.warnings.begin(), report.warnings.end(),
                                               "Missing model root marker (expected model_index.json)."));
    EXPECT_TRUE(
        contains(report.warnings, "Tokenizer directory missing tokenizer.json/tokenizer_config.json."));
    EXPECT_TRUE(report.manifest);
}

TEST_F(ZandrelModelValidatorTest, AssertValidListsEveryErrorOnItsOwnLine) {
    try {
        ZandrelModelValidator::assertValid(folder_, std::nullopt, notInstalled);
        FAIL() << "expected an error";
    } catch (const ZandrelModelValidator::ValidationError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Invalid model directory: " + folder_.string() +
                                     "\n  - Missing zandrel_model.json."));
        EXPECT_EQ(error.errors().size(), 5u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    }
}

}  // namespace
}  // namespace zandrel
