#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a RADUZ-3 speech folder must hold before it loads.
struct Drama3Resources {
    // The absent required files in check order, then the absent shards the index names; empty
    // when complete, never throws. An index that is there but does not decode is reported itself.
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root);
};

}  // namespace zandrel
