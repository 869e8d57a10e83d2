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

}  // namespace zandrel
