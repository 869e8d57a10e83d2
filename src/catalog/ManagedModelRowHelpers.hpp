#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/ManagedModelSpec.hpp"

// Small builders that keep the catalog tables to one line per column.
namespace zandrel::catalogrows {

// A commit the catalog has not fixed yet. Written where a row pins a revision whose value is
// still open, so that the gap is visible in the data and a download takes what the hub serves.
inline constexpr std::nullopt_t unpinnedCommit = std::nullopt;

inline HubFallbackConfig hub(std::string repoId, std::optional<std::string> revision,
                             std::vector<std::string> patterns) {
    return {std::move(repoId), std::move(revision), std::move(patterns), std::nullopt};
}

// The one file of a single-file model, fetched by name and named as the only pattern.
inline HubFallbackConfig singleFileHub(std::string repoId, std::optional<std::string> revision,
                                       std::string file) {
    return {std::move(repoId), std::move(revision), {file}, file};
}

// Bits, group size and scheme; the low-rank fields stay absent.
inline ZandrelModelManifest::Quantization quantization(std::int64_t bits, std::int64_t groupSize,
                                                       std::string scheme) {
    return {bits, groupSize, std::move(scheme), std::nullopt, std::nullopt, std::nullopt};
}

inline ManagedModelCapabilityMetadata display(std::string title, std::string summary, std::int64_t minimumGB,
                                              std::int64_t recommendedGB, bool recommendedForSetup = false) {
    return {std::move(title), std::move(summary), minimumGB, recommendedGB, recommendedForSetup};
}

// The short names every area table writes its columns with; a table brings them in with
// `using namespace catalogrows::vocabulary;` inside its own unnamed namespace.
namespace vocabulary {
using Capability = ZandrelModelManifest::Capability;
using Engine = ZandrelModelManifest::Engine;
using Family = ZandrelModelManifest::Family;
using Tier = ZandrelModelManifest::Tier;
using Variant = ZandrelModelManifest::Variant;
using Precision = ZandrelModelManifest::Precision;
using Ref = ZandrelModelManifest::ComponentRef;
using Components = ZandrelModelManifest::Components;
using Upstream = ManagedModelManifestTemplate::UpstreamRepoSource;
using Validation = ManagedModelValidationKind;
}  // namespace vocabulary

inline std::vector<ManagedModelSpec> specsFrom(std::vector<ManagedModelSpec::Fields> rows) {
    std::vector<ManagedModelSpec> specs;
    specs.reserve(rows.size());
    for (auto& row : rows) {
        specs.emplace_back(std::move(row));
    }
    return specs;
}

}  // namespace zandrel::catalogrows
