#pragma once

#include <filesystem>

#include "platform/Environment.hpp"
#include "store/ModelLocationSnapshot.hpp"

namespace zandrel {

class UserDefaults;

struct ZandrelModelLocations {
    ZandrelModelLocations() = delete;

    // The active store and, unless this process keeps to one store, the registered locations.
    // The registry is read leniently: an unusable file adds nothing and is not reported here,
    // only by the commands that edit it. Never fails.
    static ModelLocationSnapshot snapshot(const EnvironmentMap& environment, const UserDefaults& defaults,
                                          const std::filesystem::path& registryURL);
};

}  // namespace zandrel
