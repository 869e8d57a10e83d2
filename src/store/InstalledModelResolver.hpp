#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "store/InstalledModelDescriptor.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ModelLocationAccess.hpp"
#include "store/ModelLocationCandidate.hpp"
#include "store/ModelLocationSnapshot.hpp"

namespace zandrel {

// Finds the folder of an installed, usable copy of a managed model among the locations of one
// snapshot: the requested id first, then its fallbacks; each candidate folder in snapshot order,
// skipping roots that do not answer. A folder counts when its manifest names the id (or an
// explicit binding points at it), when the model's terms are acknowledged wherever that is
// required, and when the caller's runtime check passes.
class InstalledModelResolver {
public:
    struct Resolution {
        ManagedModelID requestedModelID;
        // The requested id or the fallback whose copy was found.
        ManagedModelID installedModelID;
        ModelLocationCandidate candidate;

        bool operator==(const Resolution&) const = default;
    };

    enum class ResolverErrorCase { modelNotFound };

    class ResolverError : public CaseError<ResolverErrorCase> {
    public:
        ResolverError(ManagedModelID modelID, std::vector<std::filesystem::path> searchedPaths,
                      std::optional<std::string> upstreamRepoID);

        ManagedModelID modelID() const noexcept { return modelID_; }
        // Every candidate folder of every id tried, skipped ones included, in search order.
        const std::vector<std::filesystem::path>& searchedPaths() const noexcept { return searchedPaths_; }
        const std::optional<std::string>& upstreamRepoID() const noexcept { return upstreamRepoID_; }

    private:
        ManagedModelID modelID_;
        std::vector<std::filesystem::path> searchedPaths_;
        std::optional<std::string> upstreamRepoID_;
    };

    // The catalog's knowledge, supplied by the caller. The defaults know nothing: every id is
    // uncatalogued and every folder passes the runtime check.
    using DescriptorLookup = std::function<std::optional<InstalledModelDescriptor>(ManagedModelID)>;
    using RuntimeValidator = std::function<bool(ManagedModelID, const std::filesystem::path&)>;

    explicit InstalledModelResolver(
        ModelLocationSnapshot locations,
        std::shared_ptr<ModelLocationAccess> access = ModelLocationAccess::shared(),
        std::filesystem::path acknowledgementsFile = defaultAcknowledgementsFile());

    // Raises ResolverError when no candidate of any id qualifies; unreadable manifests, missing
    // folders and unresponsive roots only count as non-matches.
    Resolution resolve(ManagedModelID requested, const DescriptorLookup& descriptor = uncataloguedDescriptor,
                       const RuntimeValidator& validateRuntime = anyFolderRuns) const;

    static std::optional<InstalledModelDescriptor> uncataloguedDescriptor(ManagedModelID id) {
        return InstalledModelDescriptor::uncatalogued(id);
    }
    static bool anyFolderRuns(ManagedModelID, const std::filesystem::path&) { return true; }

private:
    static std::filesystem::path defaultAcknowledgementsFile();

    bool accepts(const ModelLocationCandidate& candidate, const InstalledModelDescriptor& descriptor) const;

    ModelLocationSnapshot locations_;
    std::shared_ptr<ModelLocationAccess> access_;
    std::filesystem::path acknowledgementsFile_;
};

}  // namespace zandrel
