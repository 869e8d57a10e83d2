#pragma once

#include <filesystem>
#include <vector>

// Folder listings for scans of model, dataset and output folders. The folder's own path is
// resolved first, so every entry begins with the folder that really holds the files and
// comparisons against resolved paths hold even when the user reached the folder through a link.
namespace zandrel {

// One level, in the system's order. Entries that are links (dangling ones too) are returned
// unresolved. Raises std::filesystem::filesystem_error.
std::vector<std::filesystem::path> contentsOfDirectoryResolvingSymlinks(const std::filesystem::path& folder,
                                                                        bool skipsHiddenFiles = false);

// Every level below the resolved folder, steered by `options`.
std::filesystem::recursive_directory_iterator enumeratorResolvingSymlinks(
    const std::filesystem::path& folder,
    std::filesystem::directory_options options = std::filesystem::directory_options::none);

}  // namespace zandrel
