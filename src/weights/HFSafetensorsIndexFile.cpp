#include "weights/HFSafetensorsIndexFile.hpp"

#include <algorithm>
#include <system_error>

#include "platform/OutsideFile.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"

namespace zandrel {

namespace {

namespace fs = std::filesystem;

bool staysBelowFolder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    const fs::path relative(name);
    return std::none_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return mismatch.first == folder.end() && mismatch.second != path.end();
}

}  // namespace

HFSafetensorsIndexFile::HFSafetensorsIndexFile(const fs::path& indexPath)
    : indexPath_(indexPath), folder_(indexPath.has_parent_path() ? indexPath.parent_path() : fs::path(".")) {
    std::string text;
    try {
        text = readOutsideFile(indexPath, {.maximumBytes = indexByteLimit, .confinedTo = folder_});
    } catch (const OutsideFileError& refusal) {
        if (refusal.errorCase() == OutsideFileErrorCase::missing) {
            throw HFSafetensorsWeightsLoaderError::indexFileMissing(indexPath);
        }
        throw;
    }
    index_ = HFSafetensorsIndex::decode(text);
    shardFilenames_ = index_.shardFilenames();
}

fs::path HFSafetensorsIndexFile::shardPath(std::string_view shardFilename) const {
    const bool isRelative = staysBelowFolder(shardFilename);
    // An absolute name is still shown inside the folder, which is where it was looked for.
    const fs::path requested =
        isRelative ? folder_ / shardFilename : fs::path(folder_.string() + "/").concat(shardFilename);
    const auto missing = [&] { return HFSafetensorsWeightsLoaderError::shardFileMissing(requested); };
    std::error_code error;
    if (!isRelative || !fs::exists(requested, error)) {
        throw missing();
    }
    const fs::path resolved = fs::canonical(requested, error);
    if (error) {
        throw missing();
    }
    const fs::path resolvedFolder = fs::canonical(folder_, error);
    if (error || !isInside(resolved, resolvedFolder)) {
        throw missing();
    }
    return resolved;
}

}  // namespace zandrel
