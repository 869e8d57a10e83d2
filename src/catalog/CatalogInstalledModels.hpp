#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "store/InstalledModelDescriptor.hpp"
#include "store/InstalledModelResolver.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel {

// The catalog's knowledge that the store's installed-model resolver asks for through its two
// callbacks: the store cannot depend on the catalog, so every caller that resolves a managed id
// hands these in.
namespace CatalogInstalledModels {

// Built from the id's catalog entry: its upstream repository, those of its fallbacks that are
// managed ids, and whether its usage terms need acknowledging. Absent for an id the catalog lacks,
// which the resolver then never accepts.
std::optional<InstalledModelDescriptor> descriptor(ManagedModelID id);
// The entry's runtime readiness of the folder; false for an id the catalog lacks.
bool isRuntimeReady(ManagedModelID id, const std::filesystem::path& folder);

// Raises the resolver's ResolverError when no copy of the id or its fallbacks qualifies.
InstalledModelResolver::Resolution resolve(const InstalledModelResolver& resolver, ManagedModelID id);
// `name` is a catalog id or an alias of one (another letter case, surrounding blanks, the upstream
// repository id). Absent when the catalog does not know the name or no copy qualifies.
std::optional<InstalledModelResolver::Resolution> resolveIfPresent(const InstalledModelResolver& resolver,
                                                                   std::string_view name);

// The same over the current locations: the active store, the registered bindings and search roots.
std::optional<std::filesystem::path> installedRoot(ManagedModelID id);

}  // namespace CatalogInstalledModels

}  // namespace zandrel
