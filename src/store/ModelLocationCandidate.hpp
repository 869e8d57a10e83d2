#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "store/ModelLocationKind.hpp"

namespace zandrel {

// One folder where a model may live, and the kind of location that proposed it.
struct ModelLocationCandidate {
    // Folders are kept standardized, so equal folders compare equal.
    ModelLocationCandidate(std::string modelID, const std::filesystem::path& rootURL, ModelLocationKind kind,
                           const std::optional<std::filesystem::path>& catalogRootURL,
                           bool usageTermsAcknowledged);

    // Lower-cased.
    std::string modelID;
    // The folder that would hold the model's files.
    std::filesystem::path rootURL;
    ModelLocationKind kind;
    // The store or search root that contains `rootURL`; absent for a binding.
    std::optional<std::filesystem::path> catalogRootURL;
    // A binding's own acknowledgement; false for the other kinds.
    bool usageTermsAcknowledged;

    // The root whose accessibility decides whether this candidate can be looked at.
    const std::filesystem::path& locationRootURL() const {
        return catalogRootURL ? *catalogRootURL : rootURL;
    }

    bool operator==(const ModelLocationCandidate&) const = default;
};

}  // namespace zandrel
