#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Rereded (Small) checkpoint must hold before it loads.
struct RerededResources {
    // The absent required files of the checkpoint folder (`rootURL` itself, or the sub-folder that
    // holds the checkpoint), in check order, empty when complete; never throws. An index that
    // cannot be read, does not decode or names no shard is reported itself.
    static std::vector<std::filesystem::path> validate(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
