#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a SCAIL-2 animation folder.
struct SCAIL2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. The network and
    // the T5 encoder are single files or indexes whose every shard is required.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
