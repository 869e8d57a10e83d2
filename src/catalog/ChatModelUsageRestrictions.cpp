#include "catalog/ChatModelUsageRestrictions.hpp"

#include <utility>

#include "catalog/CatalogSourceAddresses.hpp"

namespace zandrel::ChatModelUsageRestrictions {

ManagedModelUsageRestriction lfmOpenLicense(std::string_view repository, std::string_view revision) {
    const std::string summary =
        "LFM uses a custom open license; commercial use by entities with at least USD 10M annual revenue is "
        "not "
        "licensed under its community terms.";
    return {summary,
            {{"model", "LFM Open License v1.0", summary, std::string(repository), std::string(revision),
              catalogsource::hubBlobURL(repository, revision, "LICENSE")}}};
}

ManagedModelUsageRestriction museGlimmerUsagePolicy(std::string component, std::string_view repository,
                                                    std::string_view revision) {
    return {
        "Apache-2.0 model subject to Meta's bundled usage policy; upstream states it is not intended for "
        "download or use by people under 18.",
        {{std::move(component), "Apache-2.0 with upstream usage policy",
          "Review LICENSE and USAGE_POLICY.md before installing or deploying.", std::string(repository),
          std::string(revision), catalogsource::hubBlobURL(repository, revision, "USAGE_POLICY.md")}}};
}

}  // namespace zandrel::ChatModelUsageRestrictions
