#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a Sheet Sage 2 folder: the lead-sheet model and, in "mert2", the audio encoder it builds on.
struct SheetSage2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
