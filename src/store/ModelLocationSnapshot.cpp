#include "store/ModelLocationSnapshot.hpp"

#include <set>
#include <string>
#include <utility>

#include "platform/Unicode.hpp"
#include "store/StorePath.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {

ModelLocationSnapshot::ModelLocationSnapshot(const std::filesystem::path& primaryRoot,
                                             const std::vector<std::filesystem::path>& searchRoots,
                                             std::vector<ModelLocationRegistry::Binding> bindings)
    : primaryRoot(storepath::standardized(primaryRoot)), bindings(std::move(bindings)) {
    for (const auto& root : searchRoots) {
        this->searchRoots.push_back(storepath::standardized(root));
    }
}

std::vector<ModelLocationCandidate> ModelLocationSnapshot::candidates(std::string_view modelID) const {
    if (!storepath::isSafeFolderName(modelID)) {
        throw ModelStorePathError::unsafeModelID(modelID);
    }
    const std::string folderName(modelID);
    const std::string id = lowercased(modelID);
    std::vector<ModelLocationCandidate> all;
    all.emplace_back(id, primaryRoot / folderName, ModelLocationKind::primaryStore, primaryRoot, false);
    for (const auto& binding : bindings) {
        if (lowercased(binding.modelID) == id) {
            all.emplace_back(id, binding.path, ModelLocationKind::registeredBinding, std::nullopt,
                             binding.usageTermsAcknowledged);
        }
    }
    for (const auto& root : searchRoots) {
        all.emplace_back(id, root / folderName, ModelLocationKind::registeredSearchRoot, root, false);
    }
    std::vector<ModelLocationCandidate> unique;
    std::set<std::string> seen;
    for (auto& candidate : all) {
        if (seen.insert(candidate.rootURL.string()).second) {
            unique.push_back(std::move(candidate));
        }
    }
    return unique;
}

std::vector<std::filesystem::path> ModelLocationSnapshot::locationRoots() const {
    std::vector<std::filesystem::path> roots{primaryRoot};
    for (const auto& binding : bindings) {
        roots.push_back(storepath::standardized(binding.path));
    }
    roots.insert(roots.end(), searchRoots.begin(), searchRoots.end());
    return roots;
}

}  // namespace zandrel
