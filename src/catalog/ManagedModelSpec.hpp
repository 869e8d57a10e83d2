#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/HubFallbackConfig.hpp"
#include "catalog/ManagedModelAPIAvailability.hpp"
#include "catalog/ManagedModelAPIProfile.hpp"
#include "catalog/ManagedModelAliasKind.hpp"
#include "catalog/ManagedModelCapabilityMetadata.hpp"
#include "catalog/ManagedModelCategory.hpp"
#include "catalog/ManagedModelInstallShape.hpp"
#include "catalog/ManagedModelManifestTemplate.hpp"
#include "catalog/ManagedModelNormalizationKind.hpp"
#include "catalog/ManagedModelValidationKind.hpp"
#include "catalog/MountedHubFallbackConfig.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ManagedModelUsageRestriction.hpp"

namespace zandrel {

// The catalog's record of one installable model: what it is, how it lies on disk, where its
// files come from, what the user must accept, how an install is validated, how it is offered
// and what manifest a managed install writes. An immutable value; the catalog tables build one
// per model on first use and hand out copies.
class ManagedModelSpec {
public:
    // Every field, in record order, so that catalog rows read as designated initialisers.
    struct Fields {
        // Lower-case words of letters, digits and dots joined by hyphens, the first naming the
        // area; unique across the catalog, companions included.
        std::string id;
        ManagedModelCategory category = ManagedModelCategory::textChat;
        ManagedModelInstallShape installShape;
        // The primary download source; absent when the model has none.
        std::optional<HubFallbackConfig> hubFallback;
        std::vector<MountedHubFallbackConfig> mountedHubFallbacks;
        // The repository the model derives from, which may differ from the download source.
        std::optional<std::string> upstreamRepoId;
        // A 40-hex-digit commit where the catalog pins one.
        std::optional<std::string> upstreamRevision;
        std::optional<ManagedModelUsageRestriction> usageRestriction;
        ManagedModelValidationKind validationKind = ManagedModelValidationKind::hfTextChat;
        ManagedModelNormalizationKind normalizationKind = ManagedModelNormalizationKind::none;
        ManagedModelAliasKind aliasKind = ManagedModelAliasKind::none;
        bool runtimeAutoDownloadAllowed = false;
        // Catalog ids whose installed copies may stand in, in order of preference.
        std::vector<std::string> resolutionFallbackIDs;
        std::optional<std::int64_t> estimatedDownloadBytes;
        // Command paths as typed after the program name, such as "text chat".
        std::vector<std::string> defaultCLICommands;
        // Drafters and assistants that work with this model.
        std::vector<std::string> companionModelIDs;
        ManagedModelAPIAvailability apiAvailability = ManagedModelAPIAvailability::served;
        std::optional<ManagedModelAPIProfile> apiProfile;
        std::optional<ManagedModelManifestTemplate> manifestTemplate;
        std::optional<ManagedModelCapabilityMetadata> capability;

        bool operator==(const Fields&) const = default;
    };

    // Stores every field unchanged except the API profile: a CLI-only model has none, a given
    // profile is kept, and otherwise the companion profile of the id and category applies.
    explicit ManagedModelSpec(Fields fields);

    const std::string& id() const noexcept { return fields_.id; }
    ManagedModelCategory category() const noexcept { return fields_.category; }
    const ManagedModelInstallShape& installShape() const noexcept { return fields_.installShape; }
    const std::optional<HubFallbackConfig>& hubFallback() const noexcept { return fields_.hubFallback; }
    const std::vector<MountedHubFallbackConfig>& mountedHubFallbacks() const noexcept {
        return fields_.mountedHubFallbacks;
    }
    const std::optional<std::string>& upstreamRepoId() const noexcept { return fields_.upstreamRepoId; }
    const std::optional<std::string>& upstreamRevision() const noexcept { return fields_.upstreamRevision; }
    const std::optional<ManagedModelUsageRestriction>& usageRestriction() const noexcept {
        return fields_.usageRestriction;
    }
    ManagedModelValidationKind validationKind() const noexcept { return fields_.validationKind; }
    ManagedModelNormalizationKind normalizationKind() const noexcept { return fields_.normalizationKind; }
    ManagedModelAliasKind aliasKind() const noexcept { return fields_.aliasKind; }
    bool runtimeAutoDownloadAllowed() const noexcept { return fields_.runtimeAutoDownloadAllowed; }
    const std::vector<std::string>& resolutionFallbackIDs() const noexcept {
        return fields_.resolutionFallbackIDs;
    }
    std::optional<std::int64_t> estimatedDownloadBytes() const noexcept {
        return fields_.estimatedDownloadBytes;
    }
    const std::vector<std::string>& defaultCLICommands() const noexcept { return fields_.defaultCLICommands; }
    const std::vector<std::string>& companionModelIDs() const noexcept { return fields_.companionModelIDs; }
    ManagedModelAPIAvailability apiAvailability() const noexcept { return fields_.apiAvailability; }
    const std::optional<ManagedModelAPIProfile>& apiProfile() const noexcept { return fields_.apiProfile; }
    const std::optional<ManagedModelManifestTemplate>& manifestTemplate() const noexcept {
        return fields_.manifestTemplate;
    }
    const std::optional<ManagedModelCapabilityMetadata>& capability() const noexcept {
        return fields_.capability;
    }

    // The managed identifier of the id; absent for catalog entries that are not managed ids.
    std::optional<ManagedModelID> modelID() const noexcept { return managedModelID(fields_.id); }

    // An upstream reference alone is no download source.
    bool hasAnyManagedDownloadSource() const noexcept {
        return fields_.hubFallback.has_value() || !fields_.mountedHubFallbacks.empty();
    }
    bool canBePulledWithoutConfiguration() const noexcept { return hasAnyManagedDownloadSource(); }

    bool operator==(const ManagedModelSpec&) const = default;

private:
    Fields fields_;
};

}  // namespace zandrel
