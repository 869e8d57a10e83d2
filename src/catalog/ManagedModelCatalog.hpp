#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelAPIProfile.hpp"
#include "catalog/ManagedModelSpec.hpp"

namespace zandrel {

// The single entry point to the static catalog of managed models: the per-area tables joined in
// a fixed order, the companion models after them, and the lookups by model name.
//
// Each area's table is defined by that area's own source file (ImageModelCatalog.cpp,
// ChatModelCatalog.cpp, ...). Every table is built once, on first use, thread-safely, and is
// read-only afterwards.
namespace ManagedModelCatalog {

// The per-area tables, in join order.
const std::vector<ManagedModelSpec>& imageSpecs();
const std::vector<ManagedModelSpec>& chatSpecs();
const std::vector<ManagedModelSpec>& speechSpecs();
const std::vector<ManagedModelSpec>& textUtilitySpecs();
const std::vector<ManagedModelSpec>& visionSpecs();
const std::vector<ManagedModelSpec>& musicSpecs();
const std::vector<ManagedModelSpec>& audioSpecs();
const std::vector<ManagedModelSpec>& soundEffectSpecs();
const std::vector<ManagedModelSpec>& videoSpecs();
const std::vector<ManagedModelSpec>& geoExpansionSpecs();

// Speculative-decoding drafters, assistants and shared encoders: installable and found by id,
// but not offered as models of their own. A fresh list on every call.
std::vector<ManagedModelSpec> companionSpecs();

// The area tables appended in join order; companions are not in it.
const std::vector<ManagedModelSpec>& allSpecs();
// allSpecs followed by the companions.
const std::vector<ManagedModelSpec>& allKnownSpecs();
// The ids of allSpecs, in order.
std::vector<std::string> allModelIDs();

// A catalog id or a hub repository id, in any letter case, with white space around it. An id
// wins over another spec's repository id; among repository ids the first spec in allKnownSpecs
// order wins. Nothing else is matched: no fallback ids, aliases, download sources or revisions.
std::optional<ManagedModelSpec> spec(std::string_view name);
// A catalog id only, normalised as for spec().
std::optional<ManagedModelSpec> specForExactID(std::string_view name);

// The profile the HTTP API uses for a model name: none for a CLI-only model, the record's own,
// or, for names the catalog does not profile, the companion rule without a category.
std::optional<ManagedModelAPIProfile> apiProfile(std::string_view name);

// The upstream checkpoint a TESSERA install downloads before its conversion, relative to the model
// folder; absent for an id that is no TESSERA model.
std::optional<std::string> tesseraSourceCheckpointFilename(std::string_view modelID);

// Told to the user when a catalog model cannot be downloaded.
std::string missingHubSourceMessage(std::string_view id);

}  // namespace ManagedModelCatalog

}  // namespace zandrel
