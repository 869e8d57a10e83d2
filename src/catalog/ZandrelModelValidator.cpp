#include "catalog/ZandrelModelValidator.hpp"

#include <algorithm>
#include <system_error>

#include "catalog/CatalogInstalledModels.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/NemotronImageResources.hpp"
#include "catalog/ZImageTurboResources.hpp"
#include "catalog/ZandrelModelManifestSemantics.hpp"
#include "store/DirectoryListing.hpp"
#include "store/ModelComponentResolver.hpp"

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

// Component references are followed by the store's own resolver, so that a reference a load would
// refuse (an absolute path, a path that climbs or links out of its model folder) is refused here
// too, and no folder outside the store is ever walked.
class FolderCheck {
public:
    FolderCheck(const fs::path& modelRoot, const std::optional<ZandrelModelManifest>& manifest,
                const ZandrelModelValidator::ModelRootLookup& lookup)
        : resolver_(modelRoot, manifest, [&lookup](ManagedModelID id) -> std::optional<fs::path> {
              try {
                  return lookup(id);
              } catch (const std::exception&) {
                  return std::nullopt;
              }
          }) {}

    std::optional<fs::path> resolveComponentDirectory(ModelComponent component,
                                                      const ManifestComponentRef& reference,
                                                      const Report& report) const {
        const std::string label(toString(component));
        if (const auto* anyOf = std::get_if<ManifestComponentRef::AnyOf>(&reference.kind)) {
            std::vector<std::string> collected;
            for (const ManifestComponentRef& candidate : anyOf->candidates) {
                const auto found = resolveComponentDirectory(
                    component, candidate,
                    [&collected](const std::string& message) { collected.push_back(message); });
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
        try {
            return resolver_.resolveReference(component, reference).directory;
        } catch (const ModelComponentResolver::ResolutionError& error) {
            if (error.errorCase() == ModelComponentResolver::ResolutionErrorCase::remoteUnsupported) {
                report("Component " + label +
                       " references remote content, which is not yet resolvable in this validator.");
            } else {
                report(error.what());
            }
        } catch (const std::exception& error) {
            // The manifest of a referenced model that cannot be read.
            report(error.what());
        }
        return std::nullopt;
    }

    // Every alternative of `reference` that leads out of its model folder, whether or not another
    // alternative would be taken first: a manifest that names such a place is unsafe as written.
    void reportRefusedReferences(ModelComponent component, const ManifestComponentRef& reference,
                                 const Report& report) const {
        if (const auto* anyOf = std::get_if<ManifestComponentRef::AnyOf>(&reference.kind)) {
            for (const ManifestComponentRef& candidate : anyOf->candidates) {
                reportRefusedReferences(component, candidate, report);
            }
            return;
        }
        using Case = ModelComponentResolver::ResolutionErrorCase;
        try {
            resolver_.resolveReference(component, reference);
        } catch (const ModelComponentResolver::ResolutionError& error) {
            if (error.errorCase() == Case::absolutePathRefused ||
                error.errorCase() == Case::leavesModelDirectory) {
                report(error.what());
            }
        } catch (const std::exception&) {
            // Anything else about a reference is judged by the files the catalog entry requires.
        }
    }

private:
    ModelComponentResolver resolver_;
};

void validateComponentDirectory(const fs::path& folder, const std::string& label,
                                std::vector<std::string>& errors) {
    if (!pathExists(folder / "config.json")) {
        errors.push_back("Missing " + label + "/config.json");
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
    const FolderCheck folders(modelRoot, manifest, modelLookup);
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

    // A folder of no catalog model is judged by the component layout its manifest describes.
    const auto componentChecks = [&] {
        const auto checkWeighted = [&](std::optional<ManifestComponentRef> ManifestComponents::*field,
                                       ModelComponent component) {
            const std::string label(toString(component));
            if (const auto folder =
                    folders.resolveComponentDirectory(component, reference(field, label), intoErrors)) {
                validateComponentDirectory(*folder, label, errors);
                componentFolders.emplace_back(label, *folder);
            }
        };
        if (image) {
            checkWeighted(&ManifestComponents::transformer, ModelComponent::transformer);
        }
        checkWeighted(&ManifestComponents::textEncoder, ModelComponent::textEncoder);
        if (image && !noAutoencoder) {
            checkWeighted(&ManifestComponents::vae, ModelComponent::vae);
        }
        const ManifestComponentRef tokenizerReference =
            reference(&ManifestComponents::tokenizer, "tokenizer");
        const auto tokenizer =
            folders.resolveComponentDirectory(ModelComponent::tokenizer, tokenizerReference, silently);
        if (!tokenizer) {
            folders.reportRefusedReferences(ModelComponent::tokenizer, tokenizerReference, intoErrors);
            errors.emplace_back("Missing tokenizer directory.");
        } else if (!pathExists(*tokenizer / "tokenizer.json") &&
                   !pathExists(*tokenizer / "tokenizer_config.json")) {
            warnings.emplace_back("Tokenizer directory missing tokenizer.json/tokenizer_config.json.");
        }
        if (image && !noAutoencoder) {
            const ManifestComponentRef schedulerReference =
                reference(&ManifestComponents::scheduler, "scheduler");
            const auto scheduler =
                folders.resolveComponentDirectory(ModelComponent::scheduler, schedulerReference, silently);
            if (!scheduler) {
                // An absent scheduler is allowed; one the manifest places outside the folder is not.
                folders.reportRefusedReferences(ModelComponent::scheduler, schedulerReference, intoErrors);
            } else if (!pathExists(*scheduler / "scheduler_config.json")) {
                errors.emplace_back("Missing scheduler/scheduler_config.json.");
            }
        }
    };

    // The references a catalog model's manifest states are still followed, so that one leading
    // out of the folder is reported, but which files must be there is the catalog entry's rule
    // alone: the readiness check asks the same rule, and the two never disagree about a folder.
    const auto refusedReferences = [&] {
        if (!manifest || !manifest->components) {
            return;
        }
        const auto& components = *manifest->components;
        const std::pair<const std::optional<ManifestComponentRef>*, ModelComponent> stated[] = {
            {&components.tokenizer, ModelComponent::tokenizer},
            {&components.textEncoder, ModelComponent::textEncoder},
            {&components.transformer, ModelComponent::transformer},
            {&components.vae, ModelComponent::vae},
            {&components.scheduler, ModelComponent::scheduler},
        };
        for (const auto& [field, component] : stated) {
            if (*field) {
                folders.reportRefusedReferences(component, **field, intoErrors);
            }
        }
    };

    const bool quantizedNemotronImage =
        engine == "nemotron-image" && !(manifest->precision && toString(*manifest->precision) == "bf16");
    if (spec) {
        for (std::string& message : ManagedModelFolderRules::validationMessages(*spec, modelRoot)) {
            errors.push_back(std::move(message));
        }
        refusedReferences();
    } else if (quantizedNemotronImage) {
        // Without a catalog entry the folder is a quantized layout of its own making.
        for (const fs::path& file : NemotronImageResources::missingQuantizedFiles(modelRoot)) {
            errors.push_back("Missing Nemotron Image file: " + file.lexically_relative(modelRoot).string() +
                             ".");
        }
    } else {
        componentChecks();
    }
    if (quantizedNemotronImage) {
        try {
            NemotronImageResources::expertBits(manifest);
        } catch (const NemotronImageResources::CheckpointError& error) {
            errors.emplace_back(error.what());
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
