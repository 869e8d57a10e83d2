#include "catalog/ZandrelModelValidator.hpp"

#include <algorithm>
#include <system_error>

#include "catalog/CatalogInstalledModels.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ZImageTurboResources.hpp"
#include "catalog/ZandrelModelManifestSemantics.hpp"
#include "store/DirectoryListing.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

using Kind = ManagedModelValidationKind;
using Report = std::function<void(const std::string&)>;

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

bool kindIn(Kind kind, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Kinds whose own rules (the catalog entry's messages) decide about the folder, without component checks.
bool checkedByOwnRules(Kind kind) {
    return kindIn(kind, {Kind::codegenGGUF,
                         Kind::deepseekV4FlashIMatrixGGUF,
                         Kind::gemma4MTPAssistant,
                         Kind::lagunaDFlash,
                         Kind::q35MTPAssistant,
                         Kind::lfm2RIzori,
                         Kind::museGlimmerAssistant,
                         Kind::nemotronHRIzori,
                         Kind::qwenImage21,
                         Kind::nemotronImage,
                         Kind::miniMaxH3Image,
                         Kind::flux3,
                         Kind::ideogram4SDNQ,
                         Kind::rereded2,
                         Kind::rereded,
                         Kind::nemotronBolt,
                         Kind::nemotronOmni,
                         Kind::rarezad,
                         Kind::zezTranscribe,
                         Kind::zezTranscribeDFlash,
                         Kind::sortformer,
                         Kind::embeddingGemma2CoreML,
                         Kind::rivo,
                         Kind::dizu,
                         Kind::dezozid,
                         Kind::gliner25Decide,
                         Kind::terramindFlood,
                         Kind::terramindFire,
                         Kind::tessera,
                         Kind::olmoEarth,
                         Kind::insightFaceBuffaloL,
                         Kind::moge2,
                         Kind::videoDepthAnything,
                         Kind::depthAnything3,
                         Kind::marigoldV2,
                         Kind::tripoSR,
                         Kind::instantMesh,
                         Kind::trellis2,
                         Kind::aceStep,
                         Kind::aceStepLM,
                         Kind::miniMaxMusic3,
                         Kind::yue2,
                         Kind::yue2VAE,
                         Kind::sheetSage2,
                         Kind::ondrava2,
                         Kind::muScriptor,
                         Kind::roFormer,
                         Kind::apBWE,
                         Kind::univerSR,
                         Kind::auk,
                         Kind::aukThinker,
                         Kind::woosh,
                         Kind::wooshClap,
                         Kind::wooshSynchformer,
                         Kind::mmaudio,
                         Kind::ltxVideo,
                         Kind::ltxVideo23MLX,
                         Kind::ltxVideo23FullMLX,
                         Kind::ltxVideo23A2VMLX,
                         Kind::ltxVideo25,
                         Kind::wan22TI2VMLX,
                         Kind::dreamXCausalMLX});
}

bool rootMarkerExpected(const std::optional<ManagedModelSpec>& spec) {
    if (!spec) {
        return true;
    }
    if (spec->installShape().isSingleFile()) {
        return false;
    }
    return !kindIn(spec->validationKind(), {Kind::embeddingGemma2CoreML,
                                            Kind::rivo,
                                            Kind::codegenGGUF,
                                            Kind::deepseekV4FlashIMatrixGGUF,
                                            Kind::insightFaceBuffaloL,
                                            Kind::moge2,
                                            Kind::videoDepthAnything,
                                            Kind::depthAnything3,
                                            Kind::tripoSR,
                                            Kind::instantMesh,
                                            Kind::trellis2,
                                            Kind::ondrava2,
                                            Kind::roFormer,
                                            Kind::apBWE,
                                            Kind::univerSR,
                                            Kind::auk,
                                            Kind::woosh,
                                            Kind::wooshClap,
                                            Kind::wooshSynchformer,
                                            Kind::mmaudio,
                                            Kind::ltxVideo25,
                                            Kind::dreamXCausalMLX});
}

bool supportsImageGeneration(const ZandrelModelManifest& manifest) {
    if (!manifest.supports) {
        return false;
    }
    return std::any_of(
        manifest.supports->begin(), manifest.supports->end(), [](ManifestCapability capability) {
            return capability == ManifestCapability::txt2img || capability == ManifestCapability::img2img ||
                   capability == ManifestCapability::referenceEdit;
        });
}

std::string engineName(const std::optional<ZandrelModelManifest>& manifest) {
    return manifest && manifest->engine ? std::string(toString(*manifest->engine)) : std::string();
}

bool containsIncompleteFiles(const fs::path& folder) {
    try {
        std::error_code error;
        auto it = enumeratorResolvingSymlinks(folder);
        for (const auto end = fs::recursive_directory_iterator(); it != end; it.increment(error)) {
            if (error) {
                return false;
            }
            const std::string name = it->path().filename().string();
            if (!name.empty() && name.front() == '.') {
                if (it->is_directory(error)) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (!it->is_regular_file(error) || error) {
                continue;
            }
            if (name.ends_with(".incomplete") || name.ends_with(".partial")) {
                return true;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

class FolderCheck {
public:
    FolderCheck(const fs::path& modelRoot, const ZandrelModelValidator::ModelRootLookup& lookup)
        : modelRoot_(modelRoot), lookup_(lookup) {}

    std::optional<fs::path> resolveComponentDirectory(const ManifestComponentRef& reference,
                                                      const std::string& label, const Report& report) const {
        if (const auto* local = std::get_if<ManifestComponentRef::Local>(&reference.kind)) {
            return existingDirectory(modelRoot_ / local->path, label, report);
        }
        if (const auto* absolute = std::get_if<ManifestComponentRef::Absolute>(&reference.kind)) {
            return existingDirectory(fs::path(absolute->path).lexically_normal(), label, report);
        }
        if (const auto* model = std::get_if<ManifestComponentRef::Model>(&reference.kind)) {
            const auto id = managedModelID(model->modelID);
            if (!id) {
                report("Component " + label + " references unknown model id: " + model->modelID);
                return std::nullopt;
            }
            std::optional<fs::path> root;
            try {
                root = lookup_(*id);
            } catch (const std::exception&) {
                root.reset();
            }
            if (!root) {
                report("Component " + label + " references missing model: " + model->modelID);
                return std::nullopt;
            }
            return existingDirectory(*root / model->path, label, report);
        }
        if (std::holds_alternative<ManifestComponentRef::Remote>(reference.kind)) {
            report("Component " + label +
                   " references remote content, which is not yet resolvable in this validator.");
            return std::nullopt;
        }
        const auto& anyOf = std::get<ManifestComponentRef::AnyOf>(reference.kind);
        std::vector<std::string> collected;
        for (const ManifestComponentRef& candidate : anyOf.candidates) {
            const auto found = resolveComponentDirectory(
                candidate, label, [&collected](const std::string& message) { collected.push_back(message); });
            if (found) {
                return found;
            }
        }
        report("Component " + label + " could not be resolved from anyOf candidates.");
        for (const std::string& message : collected) {
            report("  - " + message);
        }
        return std::nullopt;
    }

private:
    static std::optional<fs::path> existingDirectory(const fs::path& url, const std::string& label,
                                                     const Report& report) {
        if (isDirectory(url)) {
            return url;
        }
        report("Missing component directory for " + label + ": " + url.string());
        return std::nullopt;
    }

    fs::path modelRoot_;
    const ZandrelModelValidator::ModelRootLookup& lookup_;
};

void validateComponentDirectory(const fs::path& folder, const std::string& label,
                                const std::optional<std::string>& requiredConfigFilename,
                                std::vector<std::string>& errors) {
    if (requiredConfigFilename && !pathExists(folder / *requiredConfigFilename)) {
        errors.push_back("Missing " + label + "/" + *requiredConfigFilename);
    }
    bool hasWeights = false;
    try {
        for (const fs::path& entry : contentsOfDirectoryResolvingSymlinks(folder, true)) {
            const std::string name = entry.filename().string();
            if ((entry.extension() == ".safetensors" || name.ends_with(".safetensors.index.json")) &&
                isRegularFile(entry)) {
                hasWeights = true;
                break;
            }
        }
    } catch (const std::exception&) {
        hasWeights = false;
    }
    if (!hasWeights) {
        errors.push_back("No *.safetensors weights found in " + label + "/");
    }
}

const std::vector<std::string> nemotronImageSupportFiles = {
    "config.json",
    "tokenizer.json",
    "tokenizer_config.json",
    "chat_template.jinja",
    "unitron_extension_manifest.json",
    "Nemotron-Labs-Image-Tokenizer/config.json",
    "Nemotron-Labs-Image-Tokenizer/model.safetensors",
};

}  // namespace

ZandrelModelValidator::ValidationError::ValidationError(fs::path modelRoot, std::vector<std::string> errors)
    : CaseError(ValidationErrorCase::invalidModelRoot,
                [&] {
                    std::string text = "Invalid model directory: " + modelRoot.string();
                    for (const std::string& line : errors) {
                        text += "\n  - " + line;
                    }
                    return text;
                }()),
      modelRoot_(std::move(modelRoot)),
      errors_(std::move(errors)) {}

ZandrelModelValidator::ModelRootLookup ZandrelModelValidator::installedModelLookup() {
    return CatalogInstalledModels::installedRoot;
}

ZandrelModelValidationReport ZandrelModelValidator::validate(
    const fs::path& modelRoot, const std::optional<std::string>& expectedModelID,
    const ModelRootLookup& modelLookup) {
    ZandrelModelValidationReport report{modelRoot, std::nullopt, {}, {}};
    if (!isDirectory(modelRoot)) {
        report.errors.emplace_back("Missing model directory");
        return report;
    }
    auto& warnings = report.warnings;
    auto& errors = report.errors;
    const std::string manifestName(ZandrelModelManifest::filename);

    try {
        report.manifest = ZandrelModelManifest::loadIfPresent(modelRoot);
    } catch (const std::exception& error) {
        errors.push_back("Failed to decode " + manifestName + ": " + error.what());
    }
    const auto& manifest = report.manifest;
    const bool image = !manifest || supportsImageGeneration(*manifest);

    if (!manifest) {
        errors.push_back("Missing " + manifestName + ". Manifests are required (no heuristic guessing).");
    } else {
        ZandrelModelManifestSemantics::validateManifestSemantics(*manifest, expectedModelID, warnings,
                                                                 errors);
    }

    std::optional<ManagedModelSpec> spec;
    if (expectedModelID) {
        spec = ManagedModelCatalog::spec(*expectedModelID);
    }
    if (!spec && manifest) {
        spec = ManagedModelCatalog::spec(manifest->id);
    }
    const fs::path normalizedRoot =
        spec ? ManagedModelFolderRules::normalizedRootURL(*spec, modelRoot) : modelRoot;
    // The 4-bit Z-Image layout runs on built-in component configurations, so their files are optional.
    const bool mflux = spec && spec->validationKind() == ManagedModelValidationKind::zimageTurbo &&
                       ZImageTurboResources{normalizedRoot}.hasMFluxWeights();

    if (!pathExists(normalizedRoot / "model_index.json") && !pathExists(normalizedRoot / "config.json") &&
        !pathExists(normalizedRoot / "manifest.json") && !mflux && rootMarkerExpected(spec)) {
        warnings.emplace_back("Missing model root marker (expected model_index.json).");
    }

    const std::string engine = engineName(manifest);
    const bool noAutoencoder = engine == "hidream-o1" || engine == "sensenova-u1.5";
    const FolderCheck folders(modelRoot, modelLookup);
    const Report intoErrors = [&errors](const std::string& message) { errors.push_back(message); };
    const Report silently = [](const std::string&) {};
    const auto reference = [&](std::optional<ManifestComponentRef> ManifestComponents::*field,
                               const std::string& label) {
        if (manifest && manifest->components && (*manifest->components).*field) {
            return *((*manifest->components).*field);
        }
        return ManifestComponentRef::local(label);
    };
    std::vector<std::pair<std::string, fs::path>> componentFolders;

    const auto componentChecks = [&] {
        const std::optional<std::string> config =
            mflux ? std::nullopt : std::optional<std::string>("config.json");
        const auto checkWeighted = [&](std::optional<ManifestComponentRef> ManifestComponents::*field,
                                       const std::string& label) {
            if (const auto folder =
                    folders.resolveComponentDirectory(reference(field, label), label, intoErrors)) {
                validateComponentDirectory(*folder, label, config, errors);
                componentFolders.emplace_back(label, *folder);
            }
        };
        if (image) {
            checkWeighted(&ManifestComponents::transformer, "transformer");
        }
        checkWeighted(&ManifestComponents::textEncoder, "text_encoder");
        if (image && !noAutoencoder) {
            checkWeighted(&ManifestComponents::vae, "vae");
        }
        const auto tokenizer = folders.resolveComponentDirectory(
            reference(&ManifestComponents::tokenizer, "tokenizer"), "tokenizer", silently);
        if (!tokenizer) {
            errors.emplace_back("Missing tokenizer directory.");
        } else if (!pathExists(*tokenizer / "tokenizer.json") &&
                   !pathExists(*tokenizer / "tokenizer_config.json")) {
            warnings.emplace_back("Tokenizer directory missing tokenizer.json/tokenizer_config.json.");
        }
        if (image && !noAutoencoder) {
            const auto scheduler = folders.resolveComponentDirectory(
                reference(&ManifestComponents::scheduler, "scheduler"), "scheduler", silently);
            if (scheduler && !mflux && !pathExists(*scheduler / "scheduler_config.json")) {
                errors.emplace_back("Missing scheduler/scheduler_config.json.");
            }
        }
    };

    const bool quantizedNemotronImage =
        engine == "nemotron-image" && !(manifest->precision && toString(*manifest->precision) == "bf16");
    if (quantizedNemotronImage) {
        // The quantized expert files belong to the family's pack description; the support files
        // are required by every quantized pack.
        for (const std::string& file : nemotronImageSupportFiles) {
            if (!isRegularFile(modelRoot / fs::path(file))) {
                errors.push_back("Missing Nemotron Image file: " + file + ".");
            }
        }
    } else if (spec && checkedByOwnRules(spec->validationKind())) {
        for (std::string& message : ManagedModelFolderRules::validationMessages(*spec, modelRoot)) {
            errors.push_back(std::move(message));
        }
    } else if (spec &&
               (spec->validationKind() == Kind::sam31 || spec->validationKind() == Kind::falconPerception)) {
        for (std::string& message : ManagedModelFolderRules::validationMessages(*spec, modelRoot)) {
            errors.push_back(std::move(message));
        }
        if (spec->validationKind() == Kind::falconPerception) {
            const ManifestComponentRef tokenizer =
                manifest && manifest->components && manifest->components->tokenizer
                    ? *manifest->components->tokenizer
                    : ManifestComponentRef::local(".");
            folders.resolveComponentDirectory(tokenizer, "tokenizer", intoErrors);
        }
    } else {
        componentChecks();
    }

    if (spec && spec->validationKind() == Kind::qwenImageEdit) {
        for (std::string& message : ManagedModelFolderRules::validationMessages(*spec, modelRoot)) {
            errors.push_back(std::move(message));
        }
    }

    if (containsIncompleteFiles(modelRoot)) {
        errors.emplace_back("Found incomplete download markers (*.incomplete / *.partial).");
    }
    for (const auto& [label, folder] : componentFolders) {
        if (containsIncompleteFiles(folder)) {
            errors.push_back("Found incomplete download markers under " + label + " component.");
        }
    }
    return report;
}

ZandrelModelValidationReport ZandrelModelValidator::validateRegisteredBinding(
    const fs::path& modelRoot, const std::string& expectedModelID, bool usageTermsAcknowledged,
    const ModelRootLookup& modelLookup) {
    if (pathExists(ZandrelModelManifest::url(modelRoot))) {
        return validate(modelRoot, expectedModelID, modelLookup);
    }
    ZandrelModelValidationReport report{modelRoot, std::nullopt, {}, {}};
    if (!isDirectory(modelRoot)) {
        report.errors.emplace_back("Missing model directory");
        return report;
    }
    const auto spec = ManagedModelCatalog::spec(expectedModelID);
    if (!spec) {
        report.errors.push_back("Unknown canonical model id: " + expectedModelID);
        return report;
    }
    report.errors = ManagedModelFolderRules::validationMessages(*spec, modelRoot);
    if (spec->usageRestriction() && !usageTermsAcknowledged) {
        report.errors.emplace_back("Third-party model terms have not been acknowledged for this binding.");
    }
    report.warnings.emplace_back(
        "Identity is supplied by the explicit external binding; no manifest was written to external "
        "storage.");
    return report;
}

ZandrelModelValidationReport ZandrelModelValidator::assertValid(
    const fs::path& modelRoot, const std::optional<std::string>& expectedModelID,
    const ModelRootLookup& modelLookup) {
    ZandrelModelValidationReport report = validate(modelRoot, expectedModelID, modelLookup);
    if (!report.isValid()) {
        throw ValidationError(modelRoot, report.errors);
    }
    return report;
}

}  // namespace zandrel
