#include "catalog/ManagedModelTemplateManifest.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel::ManagedModelTemplateManifest {

namespace {

// A download source whose commit the catalog has not fixed records the catalog's unpinned
// marker, so that the manifest never looks verified against a commit it did not get.
std::string sourceRevisionText(const std::optional<std::string>& revision) {
    return revision.value_or(std::string(catalogsource::unpinned));
}

// An upstream reference without a revision still names one, so that the record says the revision
// was never given rather than leaving the reader to guess.
std::string upstreamRevisionText(const std::optional<std::string>& revision) {
    return revision.value_or("unspecified");
}

}  // namespace

std::optional<std::vector<ZandrelModelManifest::SourceProvenance>> sourceProvenance(
    const ManagedModelSpec& spec) {
    std::vector<ZandrelModelManifest::SourceProvenance> entries;
    if (const auto& primary = spec.hubFallback()) {
        entries.push_back({"primary", primary->repoId, sourceRevisionText(primary->revision), std::nullopt});
    }
    for (const auto& mount : spec.mountedHubFallbacks()) {
        entries.push_back({"component", mount.hubFallback.repoId,
                           sourceRevisionText(mount.hubFallback.revision), mount.destinationPath});
    }
    if (const auto& upstream = spec.upstreamRepoId()) {
        const bool named = std::any_of(entries.begin(), entries.end(),
                                       [&](const auto& entry) { return entry.repository == *upstream; });
        if (!named) {
            entries.push_back({"upstream_reference", *upstream, upstreamRevisionText(spec.upstreamRevision()),
                               std::nullopt});
        }
    }
    if (entries.empty()) {
        return std::nullopt;
    }
    return entries;
}

ZandrelModelManifest templateManifest(ManagedModelID id, std::chrono::system_clock::time_point createdAt) {
    const auto spec = ManagedModelCatalog::specForExactID(rawValue(id));
    if (!spec || !spec->manifestTemplate()) {
        throw std::logic_error("The catalog has no manifest template for " + std::string(rawValue(id)));
    }
    return spec->manifestTemplate()->makeManifest(*spec, sourceProvenance(*spec), createdAt);
}

std::optional<ZandrelModelManifest> writeTemplateIfKnown(std::string_view modelId,
                                                         const std::filesystem::path& modelFolder,
                                                         bool usageTermsAcknowledged,
                                                         std::chrono::system_clock::time_point createdAt) {
    const auto id = managedModelID(modelId);
    if (!id) {
        return std::nullopt;
    }
    try {
        if (auto existing = ZandrelModelManifest::loadIfPresent(modelFolder)) {
            return existing;
        }
    } catch (const std::exception&) {
        // An unreadable manifest is what this repair exists for: it is replaced below.
    }
    const auto spec = ManagedModelCatalog::specForExactID(rawValue(*id));
    if (!spec || !spec->manifestTemplate()) {
        return std::nullopt;
    }
    auto manifest = spec->manifestTemplate()->makeManifest(*spec, sourceProvenance(*spec), createdAt);
    if (manifest.usageTerms && !manifest.usageTerms->empty()) {
        manifest.usageTermsAcknowledged = usageTermsAcknowledged;
    }
    manifest.write(modelFolder);
    return manifest;
}

}  // namespace zandrel::ManagedModelTemplateManifest
