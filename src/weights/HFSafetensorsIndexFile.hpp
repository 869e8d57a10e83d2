#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "weights/HFSafetensorsIndex.hpp"

namespace zandrel {

// A sharded checkpoint's index file and the folder it lies in: what a shard walk needs without
// reading any tensor. The walk visits shardFilenames() in order, takes each shard's file from
// shardPath() right before reading it, and keeps of each shard only the tensors the index's
// weightMap assigns to that shard. A weights folder is outside input, so no shard name may lead
// out of it.
class HFSafetensorsIndexFile {
public:
    // Far more than the index of any released checkpoint.
    static constexpr std::uint64_t indexByteLimit = 64 * 1024 * 1024;

    // Throws HFSafetensorsWeightsLoaderError indexFileMissing when nothing exists at the path,
    // OutsideFileError when it is no regular file, larger than indexByteLimit, leads out of its
    // folder or cannot be read, and JsonDecodingError when it does not decode.
    explicit HFSafetensorsIndexFile(const std::filesystem::path& indexPath);

    const std::filesystem::path& indexPath() const noexcept { return indexPath_; }
    // The index's folder, against which shard names are resolved.
    const std::filesystem::path& folder() const noexcept { return folder_; }
    const HFSafetensorsIndex& index() const noexcept { return index_; }
    // Distinct and sorted ascending.
    const std::vector<std::string>& shardFilenames() const noexcept { return shardFilenames_; }

    // The file of one shard: the folder joined with the name (which may lead into a subfolder),
    // resolved through any links. Throws HFSafetensorsWeightsLoaderError shardFileMissing when
    // nothing exists there, and also when the name is absolute, climbs with "..", or resolves
    // to a file outside the folder.
    std::filesystem::path shardPath(std::string_view shardFilename) const;

private:
    std::filesystem::path indexPath_;
    std::filesystem::path folder_;
    HFSafetensorsIndex index_;
    std::vector<std::string> shardFilenames_;
};

}  // namespace zandrel
