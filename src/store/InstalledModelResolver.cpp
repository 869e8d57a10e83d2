#include "store/InstalledModelResolver.hpp"

#include <utility>

#include "store/ModelUsageAcknowledgements.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel {
namespace {

std::string describe(ManagedModelID modelID, const std::vector<std::filesystem::path>& searchedPaths,
                     const std::optional<std::string>& upstreamRepoID) {
    std::string text = "Model not found: " + std::string(rawValue(modelID));
    if (upstreamRepoID) {
        text += "\nUpstream repo: " + *upstreamRepoID;
    }
    if (!searchedPaths.empty()) {
        text += "\nSearched:";
        for (const auto& path : searchedPaths) {
            text += "\n  - " + path.string();
        }
    }
    return text;
}

}  // namespace

InstalledModelResolver::ResolverError::ResolverError(ManagedModelID modelID,
                                                     std::vector<std::filesystem::path> searchedPaths,
                                                     std::optional<std::string> upstreamRepoID)
    : CaseError(ResolverErrorCase::modelNotFound, describe(modelID, searchedPaths, upstreamRepoID)),
      modelID_(modelID),
      searchedPaths_(std::move(searchedPaths)),
      upstreamRepoID_(std::move(upstreamRepoID)) {}

InstalledModelResolver::InstalledModelResolver(ModelLocationSnapshot locations,
                                               std::shared_ptr<ModelLocationAccess> access,
                                               std::filesystem::path acknowledgementsFile)
    : locations_(std::move(locations)),
      access_(std::move(access)),
      acknowledgementsFile_(std::move(acknowledgementsFile)) {}

std::filesystem::path InstalledModelResolver::defaultAcknowledgementsFile() {
    return ModelUsageAcknowledgements::fileURL();
}

InstalledModelResolver::Resolution InstalledModelResolver::resolve(
    ManagedModelID requested, const DescriptorLookup& descriptor,
    const RuntimeValidator& validateRuntime) const {
    const auto requestedDescriptor = descriptor(requested);
    std::vector<ManagedModelID> idsToTry{requested};
    if (requestedDescriptor) {
        idsToTry.insert(idsToTry.end(), requestedDescriptor->fallbackIDs.begin(),
                        requestedDescriptor->fallbackIDs.end());
    }
    const auto unresponsive = access_->unresponsivePaths(locations_);
    for (const auto id : idsToTry) {
        const auto current = id == requested ? requestedDescriptor : descriptor(id);
        if (!current || current->id != id) {
            continue;
        }
        for (const auto& candidate : locations_.candidates(rawValue(id))) {
            if (unresponsive.contains(candidate.locationRootURL().string())) {
                continue;
            }
            if (accepts(candidate, *current) && validateRuntime(id, candidate.rootURL)) {
                return {requested, id, candidate};
            }
        }
    }
    std::vector<std::filesystem::path> searched;
    for (const auto id : idsToTry) {
        for (const auto& candidate : locations_.candidates(rawValue(id))) {
            searched.push_back(candidate.rootURL);
        }
    }
    throw ResolverError(requested, std::move(searched),
                        requestedDescriptor ? requestedDescriptor->upstreamRepoID : std::nullopt);
}

bool InstalledModelResolver::accepts(const ModelLocationCandidate& candidate,
                                     const InstalledModelDescriptor& descriptor) const {
    std::error_code error;
    if (!std::filesystem::is_directory(candidate.rootURL, error)) {
        return false;
    }
    std::optional<ZandrelModelManifest> manifest;
    try {
        manifest = ZandrelModelManifest::loadIfPresent(candidate.rootURL);
    } catch (const std::exception&) {
        return false;
    }
    const bool needsAcknowledgement =
        isExternallyManaged(candidate.kind) && descriptor.requiresUsageTermsAcknowledgement;
    if (!manifest) {
        return candidate.kind == ModelLocationKind::registeredBinding &&
               (!needsAcknowledgement || candidate.usageTermsAcknowledged);
    }
    if (manifest->id != rawValue(descriptor.id)) {
        return false;
    }
    if (!needsAcknowledgement || candidate.usageTermsAcknowledged) {
        return true;
    }
    // The manifest's own claim may have arrived with the files; only this machine's record of
    // the user's acknowledgement makes it count.
    return manifest->usageTermsAcknowledged == true &&
           ModelUsageAcknowledgements::loadLeniently(acknowledgementsFile_).contains(rawValue(descriptor.id));
}

}  // namespace zandrel
