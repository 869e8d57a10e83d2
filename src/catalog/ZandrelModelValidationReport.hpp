#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// What the folder validator found in one folder: warnings leave it usable, errors do not.
struct ZandrelModelValidationReport {
    // Exactly as the caller passed it, not normalised.
    std::filesystem::path rootURL;
    // Absent when the manifest is missing or does not decode, and for a bound folder without one.
    std::optional<ZandrelModelManifest> manifest;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;

    bool isValid() const noexcept { return errors.empty(); }

    bool operator==(const ZandrelModelValidationReport&) const = default;
};

}  // namespace zandrel
