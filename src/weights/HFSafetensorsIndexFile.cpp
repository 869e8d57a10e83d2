#include "weights/HFSafetensorsIndexFile.hpp"

#include <algorithm>
#include <system_error>

#include "weights/HFSafetensorsWeightsLoaderError.hpp"
#include "weights/MappedFile.hpp"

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
    std::error_code error;
    if (!fs::exists(indexPath, error)) {
        throw HFSafetensorsWeightsLoaderError::indexFileMissing(indexPath);
    }
    const MappedFile file(indexPath);
    const auto bytes = file.bytes();
    index_ = HFSafetensorsIndex::decode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
