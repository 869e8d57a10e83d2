#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ManagedModelTemplateManifest.hpp"
#include "catalog/ModelFolderFixtures.hpp"
#include "catalog/NemotronImageResources.hpp"
#include "catalog/ZandrelModelValidator.hpp"
#include "contract/RawValueEnumeration.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

using foldertest::touch;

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
                                            : name.ends_with(".safetensors")          ? "model.safetensors"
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
            kind == Kind::falconPerception || kind == Kind::sam31 || kind == Kind::dezozid ||
            kind == Kind::d1 || kind == Kind::ltxVideo25) {
            // Judged against pinned checkpoints or sizes the filler cannot meet, by index or configuration
            // contents it does not write, or reported by file name alone: their own tests cover them.
            continue;
        }
        const std::vector<fs::path> required = fillUntilComplete(spec, root);
        ASSERT_TRUE(ManagedModelFolderRules::missingPaths(spec, root).empty());
        // A kind that converts its download is never ready here, and the report says so.
        EXPECT_EQ(
            ZandrelModelValidator::validateRegisteredBinding(root, spec.id(), true, notInstalled).isValid(),
            !ManagedModelFolderRules::requiresManagedConversion(spec));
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
                EXPECT_EQ(report.isValid(), ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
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
    // The catalog entry's rule names what is missing, as the readiness check does.
    const fs::path root = fs::canonical(folder_);
    const std::string transformerConfig =
        "Missing required file: " + (root / "transformer/config.json").string();
    const std::string schedulerConfig =
        "Missing required file: " + (root / "scheduler/scheduler_config.json").string();
    const auto fourBit = ZandrelModelValidator::validate(folder_, "image-zimage-nano", notInstalled);
    EXPECT_FALSE(contains(fourBit.warnings, "Missing model root marker (expected model_index.json)."));
    EXPECT_FALSE(contains(fourBit.errors, transformerConfig));
    EXPECT_FALSE(contains(fourBit.errors, schedulerConfig));

    // With diffusers autoencoder weights the folder is no 4-bit one, and the configurations count.
    fs::rename(folder_ / "vae" / "model.safetensors",
               folder_ / "vae" / "diffusion_pytorch_model.safetensors");
    fs::create_directories(folder_ / "scheduler");
    const auto mixed = ZandrelModelValidator::validate(folder_, "image-zimage-nano", notInstalled);
    EXPECT_TRUE(contains(mixed.warnings, "Missing model root marker (expected model_index.json)."));
    EXPECT_TRUE(contains(mixed.errors, transformerConfig));
    EXPECT_TRUE(contains(mixed.errors, schedulerConfig));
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

// A diffusers image folder that both the generic component check and the FLUX.2 Klein rule take.
void writeDiffusersFolder(const fs::path& root) {
    for (const char* file :
         {"model_index.json", "tokenizer/tokenizer_config.json", "text_encoder/config.json",
          "text_encoder/model.safetensors", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors", "vae/config.json",
          "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"}) {
        touch(root / file, fs::path(file).extension() == ".json" ? "{}" : "x");
    }
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += text + "\n";
    }
    return joined;
}

TEST_F(ZandrelModelValidatorTest, ComponentReferencesThatLeaveTheModelFolderAreRefusedAndNeverWalked) {
    const fs::path root = folder_ / "model";
    const fs::path outside = folder_ / "outside";
    writeDiffusersFolder(root);
    // A complete component outside the store, with a marker that would show it was walked.
    for (const char* file : {"config.json", "model.safetensors", "tokenizer.json", "scheduler_config.json"}) {
        touch(outside / file, "{}");
    }
    touch(outside / "deep" / "part.incomplete");
    fs::create_directory_symlink(outside, root / "linked");

    ZandrelModelManifest manifest{};
    manifest.schemaVersion = 3;
    manifest.id = "image-fixture";
    manifest.engine = ManifestEngine::flux2Klein;
    manifest.family = ManifestFamily::klein;
    manifest.tier = ManifestTier::max;
    manifest.variant = ManifestVariant::distilled;
    manifest.precision = ManifestPrecision::bf16;
    manifest.supports = std::vector<ManifestCapability>{ManifestCapability::txt2img};
    manifest.components = ManifestComponents{.tokenizer = ManifestComponentRef::local("tokenizer"),
                                             .textEncoder = ManifestComponentRef::local("text_encoder"),
                                             .transformer = ManifestComponentRef::local("transformer"),
                                             .vae = ManifestComponentRef::local("vae"),
                                             .scheduler = ManifestComponentRef::local("scheduler")};
    ASSERT_FALSE(manifest.write(root));
    const auto inside = ZandrelModelValidator::validate(root, std::nullopt, notInstalled);
    ASSERT_TRUE(inside.isValid()) << lines(inside.errors);

    const std::string climbing = "../outside";
    const struct {
        const char* name;
        std::optional<ManifestComponentRef> ManifestComponents::*field;
        ManifestComponentRef reference;
        std::string refusal;
    } cases[] = {
        {"climbing local path", &ManifestComponents::transformer, ManifestComponentRef::local(climbing),
         "Component transformer leaves its model directory: " + (root / climbing).string()},
        {"local path through a link", &ManifestComponents::textEncoder, ManifestComponentRef::local("linked"),
         "Component text_encoder leaves its model directory: " + (root / "linked").string()},
        {"climbing alternative", &ManifestComponents::vae,
         ManifestComponentRef::anyOf({ManifestComponentRef::local(climbing)}),
         "  - Component vae leaves its model directory: " + (root / climbing).string()},
        {"absolute path", &ManifestComponents::tokenizer, ManifestComponentRef::absolute(outside.string()),
         "Component tokenizer references an absolute path, which is not allowed: " + outside.string()},
        {"climbing scheduler", &ManifestComponents::scheduler, ManifestComponentRef::local(climbing),
         "Component scheduler leaves its model directory: " + (root / climbing).string()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ZandrelModelManifest hostile = manifest;
        (*hostile.components).*testCase.field = testCase.reference;
        ASSERT_FALSE(hostile.write(root));
        const auto report = ZandrelModelValidator::validate(root, std::nullopt, notInstalled);
        EXPECT_FALSE(report.isValid());
        EXPECT_TRUE(contains(report.errors, testCase.refusal)) << lines(report.errors);
        for (const std::string& line : report.errors) {
            EXPECT_EQ(line.find("incomplete download markers under"), std::string::npos) << line;
        }
    }

    // A catalog model's manifest is held to the same rule, though its files are judged by its entry.
    const auto& specs = ManagedModelCatalog::allKnownSpecs();
    const auto klein = std::find_if(specs.begin(), specs.end(), [](const ManagedModelSpec& spec) {
        return spec.validationKind() == ManagedModelValidationKind::flux2Klein && spec.modelID();
    });
    ASSERT_NE(klein, specs.end());
    const fs::path managed = folder_ / klein->id();
    writeDiffusersFolder(managed);
    auto catalogManifest = ManagedModelTemplateManifest::templateManifest(*klein->modelID(), {});
    ASSERT_FALSE(catalogManifest.write(managed));
    const auto complete = ZandrelModelValidator::validate(managed, klein->id(), notInstalled);
    ASSERT_TRUE(complete.isValid()) << lines(complete.errors);
    catalogManifest.components->vae = ManifestComponentRef::local("../outside");
    ASSERT_FALSE(catalogManifest.write(managed));
    const auto hostile = ZandrelModelValidator::validate(managed, klein->id(), notInstalled);
    EXPECT_EQ(hostile.errors, std::vector<std::string>{"Component vae leaves its model directory: " +
                                                       (managed / "../outside").string()});
}

// Writes a quantized Nemotron Image manifest of the given recipe into `root`.
void writeNemotronManifest(const fs::path& root, const std::string& id, ManifestPrecision precision,
                           std::optional<ZandrelModelManifest::Quantization> quantization) {
    ZandrelModelManifest manifest{};
    manifest.schemaVersion = 3;
    manifest.id = id;
    manifest.engine = ManifestEngine::nemotronImage;
    manifest.family = ManifestFamily::nemotronImage;
    manifest.tier = ManifestTier::latest;
    manifest.variant = ManifestVariant::base;
    manifest.precision = precision;
    manifest.quantization = std::move(quantization);
    manifest.supports = std::vector<ManifestCapability>{ManifestCapability::txt2img};
    manifest.components = ManifestComponents{.tokenizer = ManifestComponentRef::local("."),
                                             .textEncoder = ManifestComponentRef::local("."),
                                             .transformer = ManifestComponentRef::local("."),
                                             .vae = ManifestComponentRef::local("vq")};
    ASSERT_FALSE(manifest.write(root));
}

TEST_F(ZandrelModelValidatorTest, QuantizedNemotronImageFoldersNeedTheirLayoutAndAnAcceptedExpertRecipe) {
    using Quantization = ZandrelModelManifest::Quantization;
    const Quantization sixBit{.bits = 6, .groupSize = 64, .scheme = "nemotron-image-e6d8-affine-v1"};
    const fs::path pack = folder_ / "pack";
    for (const std::string& file : NemotronImageResources::communityPackFiles()) {
        touch(pack / file, fs::path(file).extension() == ".json" ? "{}" : "x");
    }
    writeNemotronManifest(pack, "image-nemotron-own-pack", ManifestPrecision::int6, sixBit);
    const auto wholePack = ZandrelModelValidator::validate(pack, std::nullopt, notInstalled);
    EXPECT_TRUE(wholePack.isValid()) << lines(wholePack.errors);
    for (const char* file : {"layers-51.safetensors", "embed.npy", "vq/model.safetensors"}) {
        SCOPED_TRACE(file);
        fs::rename(pack / file, folder_ / "aside");
        const auto report = ZandrelModelValidator::validate(pack, std::nullopt, notInstalled);
        EXPECT_TRUE(contains(report.errors, "Missing Nemotron Image file: " + std::string(file) + "."))
            << lines(report.errors);
        fs::rename(folder_ / "aside", pack / file);
    }

    // An export holds one file per module, with the decoder under its released name.
    const fs::path exported = folder_ / "export";
    for (const char* file :
         {"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
          "unitron_extension_manifest.json", "Nemotron-Labs-Image-Tokenizer/config.json",
          "Nemotron-Labs-Image-Tokenizer/model.safetensors", "backbone.embeddings.safetensors",
          "backbone.norm_f.safetensors", "lm_head.safetensors"}) {
        touch(exported / file, fs::path(file).extension() == ".json" ? "{}" : "x");
    }
    for (int layer = 0; layer < 52; ++layer) {
        touch(exported / ("backbone.layers." + std::to_string(layer) + ".safetensors"));
    }
    writeNemotronManifest(
        exported, "image-nemotron-own-export", ManifestPrecision::int8,
        Quantization{.bits = 8, .groupSize = 64, .scheme = "nemotron-image-experts-affine-v1"});
    const auto wholeExport = ZandrelModelValidator::validate(exported, std::nullopt, notInstalled);
    EXPECT_TRUE(wholeExport.isValid()) << lines(wholeExport.errors);
    fs::remove(exported / "backbone.layers.7.safetensors");
    EXPECT_TRUE(contains(ZandrelModelValidator::validate(exported, std::nullopt, notInstalled).errors,
                         "Missing Nemotron Image file: backbone.layers.7.safetensors."));

    const std::string refused = "Expected a BF16 or group-64 affine expert checkpoint.";
    const struct {
        const char* name;
        ManifestPrecision precision;
        std::optional<Quantization> quantization;
        bool accepted;
    } recipes[] = {
        {"six-bit experts, eight-bit dense", ManifestPrecision::int6, sixBit, true},
        {"four-bit experts", ManifestPrecision::int4,
         Quantization{.bits = 4, .groupSize = 64, .scheme = "nemotron-image-experts-affine-v1"}, true},
        {"mixed scheme at four bits", ManifestPrecision::int4,
         Quantization{.bits = 4, .groupSize = 64, .scheme = "nemotron-image-e6d8-affine-v1"}, false},
        {"bits that differ from the precision", ManifestPrecision::int8, sixBit, false},
        {"group of 32", ManifestPrecision::int6,
         Quantization{.bits = 6, .groupSize = 32, .scheme = "nemotron-image-e6d8-affine-v1"}, false},
        {"no scheme", ManifestPrecision::int6, Quantization{.bits = 6, .groupSize = 64}, false},
        {"no quantization", ManifestPrecision::int6, std::nullopt, false},
        {"a precision with no expert width", ManifestPrecision::int2,
         Quantization{.bits = 2, .groupSize = 64, .scheme = "nemotron-image-experts-affine-v1"}, false},
    };
    for (const auto& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        writeNemotronManifest(pack, "image-nemotron-own-pack", recipe.precision, recipe.quantization);
        const auto report = ZandrelModelValidator::validate(pack, std::nullopt, notInstalled);
        EXPECT_EQ(contains(report.errors, refused), !recipe.accepted) << lines(report.errors);
    }
}

TEST_F(ZandrelModelValidatorTest, AFolderRecordingAnotherSourceIsInvalidAsItIsNotReady) {
    // The 4-bit Z-Image layout of the catalog entry, whose pinned source the manifest must name.
    for (const char* file : {"tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
                             "tokenizer/merges.txt", "tokenizer/vocab.json", "transformer/model.safetensors",
                             "text_encoder/model.safetensors", "vae/model.safetensors"}) {
        touch(folder_ / file);
    }
    const auto spec = ManagedModelCatalog::specForExactID("image-zimage-nano");
    ASSERT_TRUE(spec && spec->modelID() && spec->upstreamRepoId());
    auto manifest = ManagedModelTemplateManifest::templateManifest(*spec->modelID(), {});
    ASSERT_FALSE(manifest.write(folder_));
    ASSERT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(*spec, folder_));
    ASSERT_TRUE(ZandrelModelValidator::validate(folder_, spec->id(), notInstalled).isValid());

    manifest.upstreamRepoId = "someone/else";
    ASSERT_FALSE(manifest.write(folder_));
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(*spec, folder_));
    const auto report = ZandrelModelValidator::validate(folder_, spec->id(), notInstalled);
    EXPECT_FALSE(report.isValid());
    const bool named = std::any_of(report.errors.begin(), report.errors.end(), [&](const std::string& line) {
        return line.find(*spec->upstreamRepoId()) != std::string::npos;
    });
    EXPECT_TRUE(named) << lines(report.errors);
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
