#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a Wan 2.2 text-and-image-to-video folder.
struct Wan2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
