#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ManagedModelSpec.hpp"
#include "store/ManagedModelUsageRestriction.hpp"

// Builders shared by the image, speech, music, sound-effect and audio tables, so that each row
// states only what sets it apart.
namespace zandrel::mediarows {

using catalogsource::PinnedCommit;

inline HubFallbackConfig pinnedHub(std::string repository, PinnedCommit commit,
                                   std::vector<std::string> patterns) {
    return catalogrows::hub(std::move(repository), catalogsource::revision(commit), std::move(patterns));
}

// Sources that follow a branch rather than a commit.
inline HubFallbackConfig branchHub(std::string repository, std::string branch,
                                   std::vector<std::string> patterns) {
    return catalogrows::hub(std::move(repository), std::move(branch), std::move(patterns));
}

inline MountedHubFallbackConfig mounted(std::string destination, HubFallbackConfig source) {
    return {std::move(destination), std::move(source)};
}

inline ManagedModelUsageTerm term(std::string component, std::string license, std::string summary,
                                  std::string sourceRepository, PinnedCommit sourceCommit,
                                  std::string licenseURL) {
    return {std::move(component),
            std::move(license),
            std::move(summary),
            std::move(sourceRepository),
            catalogsource::revisionText(sourceCommit),
            std::move(licenseURL)};
}

// The common shape of a restriction: one term for the whole model that repeats the summary.
inline ManagedModelUsageRestriction modelRestriction(const std::string& summary, std::string license,
                                                     std::string sourceRepository, PinnedCommit sourceCommit,
                                                     std::string licenseURL,
                                                     std::string component = "model") {
    return {summary,
            {term(std::move(component), std::move(license), summary, std::move(sourceRepository),
                  sourceCommit, std::move(licenseURL))}};
}

// A licence file on the hub at the source's pinned commit.
inline std::string hubLicense(std::string_view repository, PinnedCommit commit, std::string_view file) {
    return catalogsource::pinnedHubBlobURL(repository, commit, file);
}

inline ZandrelModelManifest::Defaults defaults(std::optional<std::int64_t> steps, std::optional<double> cfg,
                                               std::optional<double> sigmaShift = std::nullopt) {
    return {steps, cfg, sigmaShift};
}

}  // namespace zandrel::mediarows
