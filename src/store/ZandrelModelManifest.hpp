#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ManagedModelUsageTerm.hpp"
#include "store/ManifestComponentRef.hpp"
#include "store/ManifestError.hpp"
#include "store/ManifestVocabularies.hpp"

namespace zandrel {

// What a model folder says about itself in its "zandrel_model.json": which model it holds, how
// it runs, where its parts and files came from and the terms that govern it. Reading is strict:
// a wrong type or an unknown word anywhere fails the whole document, with no partial manifest.
struct ZandrelModelManifest {
    using Engine = ManifestEngine;
    using Family = ManifestFamily;
    using Tier = ManifestTier;
    using Variant = ManifestVariant;
    using Precision = ManifestPrecision;
    using Capability = ManifestCapability;
    using ComponentRef = ManifestComponentRef;
    using Components = ManifestComponents;

    struct Quantization {
        std::optional<std::int64_t> bits;
        std::optional<std::int64_t> groupSize;
        std::optional<std::string> scheme;
        std::optional<std::int64_t> svdResidualRank;
        std::optional<std::vector<std::string>> svdTargets;
        std::optional<std::int64_t> svdMaxLayers;

        bool operator==(const Quantization&) const = default;
    };

    struct Defaults {
        std::optional<std::int64_t> steps;
        std::optional<double> cfg;
        std::optional<double> sigmaShift;

        bool operator==(const Defaults&) const = default;
    };

    struct SourceProvenance {
        std::string role;
        std::string repository;
        std::string revision;
        std::optional<std::string> destinationPath;

        bool operator==(const SourceProvenance&) const = default;
    };

    static constexpr std::string_view filename = "zandrel_model.json";
    static constexpr std::int64_t currentSchemaVersion = 3;
    // Far beyond any real manifest, and small enough to read whole.
    static constexpr std::uint64_t maximumFileBytes = 16 << 20;

    // A writer that edits a loaded manifest keeps the version it read.
    std::int64_t schemaVersion;
    std::string id;
    std::optional<Engine> engine;
    std::optional<Family> family;
    std::optional<Tier> tier;
    std::optional<Variant> variant;
    std::optional<Precision> precision;
    std::optional<Quantization> quantization;
    std::optional<Defaults> defaults;
    std::optional<std::vector<Capability>> supports;
    std::optional<Components> components;
    std::optional<std::string> upstreamRepoId;
    std::optional<std::vector<SourceProvenance>> sources;
    std::optional<std::vector<ManagedModelUsageTerm>> usageTerms;
    // What the manifest claims; absent, false and true are three states. Outside the primary
    // store the claim counts only when this machine recorded the acknowledgement itself.
    std::optional<bool> usageTermsAcknowledged;
    std::optional<std::chrono::system_clock::time_point> createdAt;

    bool operator==(const ZandrelModelManifest&) const = default;

    static std::filesystem::path url(const std::filesystem::path& modelFolder);

    // Nothing when the folder has no manifest (a dangling link counts as none). The manifest is
    // read through the outside-file opener: anything but a regular file of at most
    // maximumFileBytes whose real location is inside the folder is `unreadable`. Raises
    // ManifestError (unreadable, unknownVocabularyValue, invalidDate) and JsonDecodingError
    // (a repeated key and nesting deeper than the JSON limit included).
    static std::optional<ZandrelModelManifest> loadIfPresent(const std::filesystem::path& modelFolder);
    // The same, with a missing manifest raised as ManifestError `missing`.
    static ZandrelModelManifest loadRequired(const std::filesystem::path& modelFolder);

    // The document text: keys sorted, pretty-printed, "/" escaped, dates to the second in UTC.
    // Raises JsonEncodingError for a non-finite default.
    std::string encoded() const;
    // Strict decoding of a whole document, as the loaders do.
    static ZandrelModelManifest decode(std::string_view text);

    // Replaces the folder's manifest atomically. The folder is not created. A manifest already
    // there that cannot be read back is first set aside, so that a file the user may need is
    // never silently lost: a file is copied, a link is renamed (never followed); the location
    // it was set aside at is returned.
    std::optional<std::filesystem::path> write(const std::filesystem::path& modelFolder) const;
};

}  // namespace zandrel
