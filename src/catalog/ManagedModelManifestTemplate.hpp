#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

class ManagedModelSpec;

// The model-describing part of the manifest that a managed install writes; the identity, the
// provenance and the terms come from the catalog record that carries the template.
struct ManagedModelManifestTemplate {
    // Where the manifest's upstream repository id comes from.
    class UpstreamRepoSource {
    public:
        enum class Kind {
            // The record's upstream repository, unchanged.
            spec,
            // The record's upstream repository pinned to its revision with "@".
            specPinned,
            // A text of the template's own, which may be absent.
            explicitText,
        };

        UpstreamRepoSource() = default;

        static UpstreamRepoSource spec() { return UpstreamRepoSource(Kind::spec, std::nullopt); }
        static UpstreamRepoSource specPinned() { return UpstreamRepoSource(Kind::specPinned, std::nullopt); }
        static UpstreamRepoSource explicitText(std::optional<std::string> text) {
            return UpstreamRepoSource(Kind::explicitText, std::move(text));
        }

        Kind kind() const noexcept { return kind_; }
        // The payload of an explicit source; absent for the other kinds.
        const std::optional<std::string>& text() const noexcept { return text_; }

        // The upstream repository id the manifest records for `spec`.
        std::optional<std::string> resolve(const ManagedModelSpec& spec) const;

        bool operator==(const UpstreamRepoSource&) const = default;

    private:
        UpstreamRepoSource(Kind kind, std::optional<std::string> text)
            : kind_(kind), text_(std::move(text)) {}

        Kind kind_ = Kind::spec;
        std::optional<std::string> text_;
    };

    std::optional<ZandrelModelManifest::Engine> engine;
    std::optional<ZandrelModelManifest::Family> family;
    std::optional<ZandrelModelManifest::Tier> tier;
    std::optional<ZandrelModelManifest::Variant> variant;
    std::optional<ZandrelModelManifest::Precision> precision;
    std::optional<ZandrelModelManifest::Quantization> quantization;
    std::optional<ZandrelModelManifest::Defaults> defaults;
    std::optional<std::vector<ZandrelModelManifest::Capability>> supports;
    std::optional<ZandrelModelManifest::Components> components;
    UpstreamRepoSource upstream;

    // The manifest a managed install of `spec` writes: this template's fields, the record's identity
    // and terms, and the given download provenance (absent stays absent).
    ZandrelModelManifest makeManifest(
        const ManagedModelSpec& spec,
        std::optional<std::vector<ZandrelModelManifest::SourceProvenance>> sources,
        std::chrono::system_clock::time_point createdAt) const;

    bool operator==(const ManagedModelManifestTemplate&) const = default;
};

}  // namespace zandrel
