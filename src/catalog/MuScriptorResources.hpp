#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a MuScriptor transcription folder.
struct MuScriptorResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
