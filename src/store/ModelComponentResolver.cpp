#include "store/ModelComponentResolver.hpp"

#include <type_traits>
#include <utility>

#include "store/StorePath.hpp"

namespace zandrel {
namespace {

using ResolutionError = ModelComponentResolver::ResolutionError;
using Case = ModelComponentResolver::ResolutionErrorCase;

std::string name(ModelComponent component) {
    return std::string(toString(component));
}

const std::optional<ManifestComponentRef>* entry(const ManifestComponents& components,
                                                 ModelComponent component) {
    switch (component) {
        case ModelComponent::tokenizer:
            return &components.tokenizer;
        case ModelComponent::textEncoder:
            return &components.textEncoder;
        case ModelComponent::transformer:
            return &components.transformer;
        case ModelComponent::vae:
            return &components.vae;
        case ModelComponent::scheduler:
            return &components.scheduler;
    }
    return nullptr;
}

}  // namespace

ModelComponentResolver::ModelComponentResolver(std::filesystem::path modelFolder,
                                               std::optional<ZandrelModelManifest> manifest,
                                               InstalledModelLookup installedModel)
    : modelFolder_(std::move(modelFolder)),
      manifest_(std::move(manifest)),
      installedModel_(std::move(installedModel)) {}

ModelComponentResolver::ResolvedComponent ModelComponentResolver::resolveDirectory(
    ModelComponent component, std::string_view fallbackLocalPath) const {
    if (manifest_ && manifest_->components) {
        if (const auto* reference = entry(*manifest_->components, component); reference && *reference) {
            return resolveReference(component, **reference);
        }
    }
    return {insideFolder(component, modelFolder_, fallbackLocalPath), std::nullopt};
}

ModelComponentResolver::ResolvedComponent ModelComponentResolver::resolveReference(
    ModelComponent component, const ManifestComponentRef& reference) const {
    using Ref = ManifestComponentRef;
    return std::visit(
        [&](const auto& kind) -> ResolvedComponent {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Ref::Local>) {
                return {insideFolder(component, modelFolder_, kind.path), std::nullopt};
            } else if constexpr (std::is_same_v<Kind, Ref::Absolute>) {
                throw ResolutionError(Case::absolutePathRefused,
                                      "Component " + name(component) +
                                          " references an absolute path, which is not allowed: " + kind.path);
            } else if constexpr (std::is_same_v<Kind, Ref::Model>) {
                const auto id = managedModelID(kind.modelID);
                if (!id) {
                    throw ResolutionError(
                        Case::unknownModel,
                        "Component " + name(component) + " references unknown model id: " + kind.modelID);
                }
                const auto folder = installedModel_(*id);
                if (!folder) {
                    throw ResolutionError(
                        Case::missingModel,
                        "Component " + name(component) + " references missing model: " + kind.modelID);
                }
                auto directory = insideFolder(component, *folder, kind.path);
                return {std::move(directory), ZandrelModelManifest::loadRequired(*folder)};
            } else if constexpr (std::is_same_v<Kind, Ref::Remote>) {
                throw ResolutionError(Case::remoteUnsupported, "Component " + name(component) +
                                                                   " references remote content (" + kind.id +
                                                                   "), which is not yet supported.");
            } else {
                std::string reasons;
                for (const auto& candidate : kind.candidates) {
                    try {
                        return resolveReference(component, candidate);
                    } catch (const zandrel::Error& error) {
                        reasons += "\n  - " + std::string(error.what());
                    }
                }
                throw ResolutionError(Case::noCandidate, "Component " + name(component) +
                                                             " could not be resolved from anyOf candidates." +
                                                             reasons);
            }
        },
        reference.kind);
}

std::filesystem::path ModelComponentResolver::insideFolder(ModelComponent component,
                                                           const std::filesystem::path& folder,
                                                           std::string_view path) const {
    const auto location = folder / std::string(path);
    if (!storepath::staysInside(location, folder)) {
        throw ResolutionError(
            Case::leavesModelDirectory,
            "Component " + name(component) + " leaves its model directory: " + location.string());
    }
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(location, error);
    if (error || !std::filesystem::is_directory(resolved, error)) {
        throw ResolutionError(Case::missingDirectory, "Missing component directory for " + name(component) +
                                                          ": " + location.string());
    }
    return resolved;
}

}  // namespace zandrel
