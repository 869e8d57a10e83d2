#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "store/ModelLocationCandidate.hpp"
#include "store/ModelLocationRegistry.hpp"

namespace zandrel {

// The model locations of one moment: the primary store and the registered search roots and
// bindings. It only computes paths; whether a candidate holds a usable model is for its callers.
struct ModelLocationSnapshot {
    ModelLocationSnapshot(const std::filesystem::path& primaryRoot,
                          const std::vector<std::filesystem::path>& searchRoots,
                          std::vector<ModelLocationRegistry::Binding> bindings);

    std::filesystem::path primaryRoot;
    std::vector<std::filesystem::path> searchRoots;
    std::vector<ModelLocationRegistry::Binding> bindings;

    // The primary store first, then the bindings of the id, then the search roots, each folder
    // once. Ids match bindings in any letter case but name folders as given. An id that could
    // leave the folder it is appended to is refused with ModelStorePathError.
    std::vector<ModelLocationCandidate> candidates(std::string_view modelID) const;

    // Every root a candidate can belong to, not de-duplicated.
    std::vector<std::filesystem::path> locationRoots() const;

    bool operator==(const ModelLocationSnapshot&) const = default;
};

}  // namespace zandrel
