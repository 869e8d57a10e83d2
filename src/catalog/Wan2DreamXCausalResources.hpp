#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a DreamX causal video folder: one weights file beside the Wan 2.2 components it
// borrows at run time.
struct Wan2DreamXCausalResources {
    std::filesystem::path rootURL;

    // The absent required files, empty when complete; never throws.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
