#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelSpec.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// The manifests the catalog makes for managed models from their specs' templates, and the repair
// of a model folder that has none.
namespace ManagedModelTemplateManifest {

// Where a managed install's files come from: the primary source, each mounted component, then the
// upstream repository when no source names it exactly. Absent when there is nothing to record.
std::optional<std::vector<ZandrelModelManifest::SourceProvenance>> sourceProvenance(
    const ManagedModelSpec& spec);

// The manifest a managed install of `id` writes. The catalog gives every managed id a spec with a
// template; an id without one is a defect of the catalog data and raises std::logic_error.
ZandrelModelManifest templateManifest(ManagedModelID id, std::chrono::system_clock::time_point createdAt);

// Writes the template manifest into `modelFolder` unless the folder already has a readable one,
// which is returned untouched. A manifest that cannot be read is replaced (the writer keeps a copy
// of it). Nothing for a text that is not exactly a managed id. Raises what the manifest writer
// raises.
std::optional<ZandrelModelManifest> writeTemplateIfKnown(std::string_view modelId,
                                                         const std::filesystem::path& modelFolder,
                                                         bool usageTermsAcknowledged,
                                                         std::chrono::system_clock::time_point createdAt);

}  // namespace ManagedModelTemplateManifest

}  // namespace zandrel
