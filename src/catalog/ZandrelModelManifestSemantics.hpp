#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// The checks a decoded manifest must still pass: its id against the one asked for, its family,
// tier and engine against each other and the id, its quantization against its precision, and
// the components its kind of model needs. Reads only the manifest and the catalog.
namespace ZandrelModelManifestSemantics {

// The highest manifest schema version this build understands.
inline constexpr std::int64_t supportedSchemaVersion = 3;

void validateManifestSemantics(const ZandrelModelManifest& manifest,
                               const std::optional<std::string>& expectedModelID,
                               std::vector<std::string>& warnings, std::vector<std::string>& errors);

// The family and size tier a catalog id implies by its spelling alone.
std::optional<ZandrelModelManifest::Family> inferFamily(std::string_view modelID);
std::optional<ZandrelModelManifest::Tier> inferTier(std::string_view modelID);

}  // namespace ZandrelModelManifestSemantics

}  // namespace zandrel
