#include "store/DirectoryListing.hpp"

namespace zandrel {

std::vector<std::filesystem::path> contentsOfDirectoryResolvingSymlinks(const std::filesystem::path& folder,
                                                                        bool skipsHiddenFiles) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::canonical(folder))) {
        if (skipsHiddenFiles && entry.path().filename().string().starts_with('.')) {
            continue;
        }
        entries.push_back(entry.path());
    }
    return entries;
}

std::filesystem::recursive_directory_iterator enumeratorResolvingSymlinks(
    const std::filesystem::path& folder, std::filesystem::directory_options options) {
    return std::filesystem::recursive_directory_iterator(std::filesystem::canonical(folder), options);
}

}  // namespace zandrel
