#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ManagedModelSpec.hpp"

namespace zandrel {

// Whether a folder holds a complete, runnable copy of a catalog model, and what to tell the user
// when it does not. Every answer is a pure function of the catalog entry and of what is on disk: nothing
// is cached, nothing is written and nothing throws; a failing file-system question counts as a
// missing file, an empty lookup or a negative answer.
namespace ManagedModelFolderRules {

using PathList = std::vector<std::filesystem::path>;

// The models folder of the active store with the model id appended.
std::filesystem::path managedInstallRootURL(const ManagedModelSpec& spec);

// The folder inside `candidate` that holds the model files (links resolved). Idempotent.
std::filesystem::path normalizedRootURL(const ManagedModelSpec& spec, const std::filesystem::path& candidate);

// The absent required paths of the normalised folder, in check order; empty means complete.
PathList missingPaths(const ManagedModelSpec& spec, const std::filesystem::path& folder);

// The required-files rule of the entry's validation kind applied to a folder as it stands.
PathList missingPathsWithoutNormalization(const ManagedModelSpec& spec, const std::filesystem::path& folder);

// A single-file model is usable when the file is there; a folder model when nothing is missing.
PathList validateRuntimeURL(const ManagedModelSpec& spec, const std::filesystem::path& candidate);

// The runnable file or folder of the model across the active store and the registered locations,
// each candidate judged by the readiness of the catalog model it was found for.
std::optional<std::filesystem::path> managedRuntimeURL(const ManagedModelSpec& spec);

// Holds the entry's pinned upstream source where the catalog asks for one.
bool managedSourceMatches(const ManagedModelSpec& spec, const std::filesystem::path& folder);
bool isManagedRootComplete(const ManagedModelSpec& spec, const std::filesystem::path& folder);
// Whether the folder runs as it stands: exactly when `validationMessages` has nothing to say.
bool isManagedRuntimeReady(const ManagedModelSpec& spec, const std::filesystem::path& folder);

bool usesPinnedGeometryArtifacts(const ManagedModelSpec& spec);
bool requiresManagedConversion(const ManagedModelSpec& spec);

// Why the folder (not yet normalised) is not ready to run; empty when it is. Every missing path
// of the entry's rule is named; a folder no rule of this build can judge (a family's file list or
// a converter's check that is not part of it) is explained in words rather than named as a
// missing file, and a folder from another source than the pinned one is reported as such. The
// folder validator reports these messages for every catalog model.
std::vector<std::string> validationMessages(const ManagedModelSpec& spec,
                                            const std::filesystem::path& folder);

// The one-time conversion command for a raw upstream download in `folder`; absent for kinds that
// run their download as it is, and for ids whose conversion source is not known.
std::optional<std::string> managedConversionGuidance(const ManagedModelSpec& spec,
                                                     const std::filesystem::path& folder);

// `text` as one word for a POSIX shell, so that pasting a command cannot run anything a folder
// name hides.
std::string shellQuoted(const std::string& text);

}  // namespace ManagedModelFolderRules

}  // namespace zandrel
