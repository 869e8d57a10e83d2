#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/ManagedModelID.hpp"

namespace zandrel {

// What the installed-model resolver needs to know of a managed model from the catalog.
struct InstalledModelDescriptor {
    ManagedModelID id;
    // For error messages.
    std::optional<std::string> upstreamRepoID;
    // Ids whose installed copies may stand in, in order of preference.
    std::vector<ManagedModelID> fallbackIDs;
    // Set when the model carries usage terms.
    bool requiresUsageTermsAcknowledgement;

    bool operator==(const InstalledModelDescriptor&) const = default;

    // The descriptor of an id when no catalog is at hand: no upstream, no fallbacks, no terms.
    static InstalledModelDescriptor uncatalogued(ManagedModelID id) { return {id, std::nullopt, {}, false}; }
};

}  // namespace zandrel
