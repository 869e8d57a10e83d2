#include "catalog/ManagedModelManifestTemplate.hpp"

#include "catalog/ManagedModelSpec.hpp"

namespace zandrel {

std::optional<std::string> ManagedModelManifestTemplate::UpstreamRepoSource::resolve(
    const ManagedModelSpec& spec) const {
    switch (kind_) {
        case Kind::spec:
            return spec.upstreamRepoId();
        case Kind::specPinned: {
            const auto& revision = spec.upstreamRevision();
            if (spec.upstreamRepoId() && revision && !revision->empty()) {
                return *spec.upstreamRepoId() + "@" + *revision;
            }
            return spec.upstreamRepoId();
        }
        case Kind::explicitText:
            return text_;
    }
    return std::nullopt;
}

ZandrelModelManifest ManagedModelManifestTemplate::makeManifest(
    const ManagedModelSpec& spec, std::optional<std::vector<ZandrelModelManifest::SourceProvenance>> sources,
    std::chrono::system_clock::time_point createdAt) const {
    ZandrelModelManifest manifest{.schemaVersion = ZandrelModelManifest::currentSchemaVersion,
                                  .id = spec.id(),
                                  .engine = engine,
                                  .family = family,
                                  .tier = tier,
                                  .variant = variant,
                                  .precision = precision,
                                  .quantization = quantization,
                                  .defaults = defaults,
                                  .supports = supports,
                                  .components = components,
                                  .upstreamRepoId = upstream.resolve(spec),
                                  .sources = std::move(sources),
                                  .usageTerms = std::nullopt,
                                  .usageTermsAcknowledged = std::nullopt,
                                  .createdAt = createdAt};
    if (spec.usageRestriction()) {
        manifest.usageTerms = spec.usageRestriction()->terms;
    }
    return manifest;
}

}  // namespace zandrel
