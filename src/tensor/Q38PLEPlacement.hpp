#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zandrel {

// Where the generator reads a packaged per-layer n-gram embedding table from: in place, or from a
// verified copy of its shards in the model cache on the internal disk, as the model folder's
// "ZANDREL_PLE_STORE.json" asks.
//
// Cache layout under the cache base: "q38-ple"/<artifact id>/ holds the shards at their manifest
// paths, the index filtered to the n-gram tensors at the manifest's index path, and
// "CACHE_RECEIPT.sha256" (the artifact identity and a line feed). A cache is built in
// "q38-ple"/.<artifact id>.<UUID>.tmp and published by rename (an atomic exchange when an
// outdated cache is in the way), never by removing the old folder first. Builders of one artifact
// take the exclusive lock "q38-ple"/.<artifact id>.lock and look again for a valid cache once they
// hold it, so concurrent builders wait for the first and then read what it built instead of
// replacing it. An outdated cache (another identity) that is replaced is removed after the
// exchange; readers that still have its files open keep reading them.
class Q38PLEPlacement {
public:
    Q38PLEPlacement() = delete;

    struct Resolution {
        // The index to read the table through.
        std::filesystem::path indexURL;
        // Whether that index lies in the cache.
        bool usedInternalCache = false;

        bool operator==(const Resolution&) const = default;
    };

    // The facts about volumes that decide whether to cache; tests replace them.
    struct FileSystem {
        // The file-system number of the nearest existing item on the path.
        std::function<std::uint64_t(const std::filesystem::path&)> deviceIdentifier;
        // The bytes free for this user on the file system that holds the path.
        std::function<std::int64_t(const std::filesystem::path&)> availableCapacity;

        static FileSystem system();
    };

    using ProgressHandler = std::function<void(const std::string& message)>;

    // The 8 GiB kept free on the cache's volume beyond the table itself.
    static constexpr std::int64_t freeSpaceMargin = std::int64_t{8} * 1024 * 1024 * 1024;

    // Nothing when the model folder has no placement manifest. Otherwise validates the manifest
    // against the folder's index and files, and returns the in-place index (placement other than
    // "internal_cache", the cache base on the model's volume, or too little free space, which is
    // reported to `progress`) or the cached index, building or rebuilding the cache when it is
    // missing, of another identity, or has a file of the wrong size.
    //
    // The manifest, the index and the listed files are read from inside `root` only, through the
    // platform's opener: a link leading out of the model folder, a FIFO or a device is refused.
    //
    // Raises Q38PLEPlacementError (invalidManifest, truncatedFile) for a manifest or file that fails
    // validation or a copy that differs from its digest; JsonDecodingError when the manifest or
    // index does not decode; OutsideFileError when one of them or a listed file is missing (but the
    // index, see below), is no regular file, leads outside `root` or cannot be read;
    // HFSafetensorsWeightsLoaderError (indexFileMissing) when the index does not exist; DigestError,
    // FileLockError and std::filesystem::filesystem_error for file-system failures. A failed build
    // removes its temporary folder and leaves the cache as it was.
    static std::optional<Resolution> resolve(const std::filesystem::path& root,
                                             const std::filesystem::path& cacheBase,
                                             const ProgressHandler& progress = {},
                                             const FileSystem& fileSystem = FileSystem::system());
};

}  // namespace zandrel
