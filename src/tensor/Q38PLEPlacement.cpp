#include "tensor/Q38PLEPlacement.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/Digest.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/RandomUUID.hpp"
#include "platform/SystemError.hpp"
#include "tensor/Q38PLEPlacementError.hpp"
#include "tensor/Q38PLEPlacementManifest.hpp"
#include "weights/HFSafetensorsIndex.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"

namespace zandrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTableMarker = ".ple.ple_embedding.ngram_embedding.";
constexpr std::string_view kReceiptName = "CACHE_RECEIPT.sha256";
constexpr std::string_view kCacheFolder = "q38-ple";
// A receipt holds 64 digits and a line feed; anything much longer is not one of ours.
constexpr std::uint64_t kReceiptLimit = 4096;
// A manifest lists a handful of files; far larger is not one.
constexpr std::uint64_t kManifestLimit = 16 * 1024 * 1024;
constexpr std::uint64_t kLargestTableFile = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void failSystem(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, lastSystemError());
}

// Every file the model folder names is read from inside it: a link in it may lead anywhere on the
// machine, and the table's shards are copied into the cache. The cache's own files are read from
// inside the cache the same way.
OutsideFileRules insideFolder(const fs::path& folder, std::uint64_t maximumBytes) {
    return {.maximumBytes = maximumBytes, .confinedTo = folder};
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (path.substr(start, slash - start) == "..") {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

// Letters and numbers of any script, and "-": the id becomes a folder name.
bool isValidArtifactID(std::string_view id) {
    if (id.empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
    const auto length = static_cast<std::int32_t>(id.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) {
            return false;
        }
        const bool letterOrNumber = (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!letterOrNumber && character != '-') {
            return false;
        }
    }
    return true;
}

// The shard names the index gives to n-gram embedding tensors.
std::set<std::string> tableShards(const HFSafetensorsIndex& index) {
    std::set<std::string> shards;
    for (const auto& [name, shard] : index.weightMap) {
        if (name.find(kTableMarker) != std::string::npos) {
            shards.insert(shard);
        }
    }
    return shards;
}

// The size check of one file of `folder`; `file` is named as given, before links are resolved.
void requireSize(const fs::path& file, std::int64_t byteCount, const fs::path& folder) {
    const OpenedOutsideFile opened = openOutsideFile(file, insideFolder(folder, kLargestTableFile));
    if (opened.size != static_cast<std::uint64_t>(byteCount)) {
        throw Q38PLEPlacementError::truncatedFile(file);
    }
}

std::string indexText(const fs::path& indexPath, const fs::path& root) {
    try {
        return readOutsideFile(indexPath, insideFolder(root, HFSafetensorsIndexFile::indexByteLimit));
    } catch (const OutsideFileError& refusal) {
        if (refusal.errorCase() == OutsideFileErrorCase::missing) {
            throw HFSafetensorsWeightsLoaderError::indexFileMissing(indexPath);
        }
        throw;
    }
}

HFSafetensorsIndex readIndex(const fs::path& indexPath, const fs::path& root) {
    return HFSafetensorsIndex::decode(indexText(indexPath, root));
}

void validate(const Q38PLEPlacementManifest& manifest, const fs::path& root) {
    if (manifest.version != 1 || manifest.format != Q38PLEPlacementManifest::supportedFormat ||
        !isValidArtifactID(manifest.artifactId) || !isSafeRelativePath(manifest.index) ||
        manifest.files.empty()) {
        throw Q38PLEPlacementError::invalidManifest("unsupported format or layout");
    }
    std::set<std::string> listed;
    for (const auto& file : manifest.files) {
        listed.insert(file.path);
    }
    if (listed != tableShards(readIndex(root / manifest.index, root))) {
        throw Q38PLEPlacementError::invalidManifest(
            "file list does not exactly cover the indexed PLE tensors");
    }
    for (const auto& file : manifest.files) {
        if (!isSafeRelativePath(file.path) || file.sha256.size() != 64) {
            throw Q38PLEPlacementError::invalidManifest("file path or digest is invalid");
        }
        requireSize(root / file.path, file.byteCount, root);
    }
}

// Whether `folder` holds a complete cache of this identity. Sizes are checked, digests are not:
// they were checked when the cache was built.
bool cacheIsValid(const fs::path& folder, const std::string& indexPath, const std::string& identity,
                  const Q38PLEPlacementManifest& manifest) {
    std::error_code error;
    if (!fs::exists(folder / indexPath, error)) {
        return false;
    }
    try {
        std::string text = readOutsideFile(folder / kReceiptName, insideFolder(folder, kReceiptLimit));
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (text != identity) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    for (const auto& file : manifest.files) {
        const fs::path resolved = fs::canonical(folder / file.path, error);
        if (error) {
            return false;
        }
        const auto size = fs::file_size(resolved, error);
        if (error || size != static_cast<std::uintmax_t>(file.byteCount)) {
            return false;
        }
    }
    return true;
}

// Removes a build folder on every way out that did not publish it.
class BuildFolder {
public:
    explicit BuildFolder(fs::path path) : path_(std::move(path)) { fs::create_directory(path_); }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    ~BuildFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    const fs::path& path() const noexcept { return path_; }
    void forget() noexcept { path_.clear(); }

private:
    fs::path path_;
};

void writeFilteredIndex(const fs::path& sourceIndex, const fs::path& root, const fs::path& destination,
                        const Q38PLEPlacementManifest& manifest) {
    HFSafetensorsIndex index = readIndex(sourceIndex, root);
    std::set<std::string> cached;
    for (const auto& file : manifest.files) {
        cached.insert(file.path);
    }
    std::erase_if(index.weightMap, [&](const auto& entry) {
        return entry.first.find(kTableMarker) == std::string::npos || !cached.contains(entry.second);
    });
    fs::create_directories(destination.parent_path());
    writeFileAtomically(destination,
                        JsonEncoder::encode(index.encoded(), JsonEncoder::Options::prettySorted()));
}

// Copies one shard of the model folder, read from inside it and never past the size the manifest
// gives: the digest of the copy decides whether it is the right file.
void copyTableFile(const fs::path& source, const fs::path& root, const fs::path& destination,
                   std::int64_t byteCount) {
    OpenedOutsideFile input =
        openOutsideFile(source, insideFolder(root, static_cast<std::uint64_t>(byteCount)));
    const FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!output.isOpen()) {
        failSystem("cannot create a file of the PLE cache", destination);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    auto remaining = static_cast<std::uint64_t>(byteCount);
    while (remaining > 0) {
        const ssize_t count =
            ::read(input.descriptor.get(), buffer.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size())));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failSystem("cannot read a packaged PLE file", source);
        }
        if (count == 0) {
            break;
        }
        if (!writeFully(output.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            failSystem("cannot write the PLE cache", destination);
        }
        remaining -= static_cast<std::uint64_t>(count);
    }
}

// Copies and verifies every shard, writes the filtered index and the receipt into `folder`.
void fill(const fs::path& folder, const fs::path& root, const Q38PLEPlacementManifest& manifest,
          const std::string& identity) {
    for (const auto& file : manifest.files) {
        const fs::path copy = folder / file.path;
        fs::create_directories(copy.parent_path());
        copyTableFile(root / file.path, root, copy, file.byteCount);
        requireSize(copy, file.byteCount, folder);
        if (toHex(sha256File(copy)) != file.sha256) {
            throw Q38PLEPlacementError::invalidManifest("cached file digest differs: " + file.path);
        }
    }
    writeFilteredIndex(root / manifest.index, root, folder / manifest.index, manifest);
    writeFileAtomically(folder / kReceiptName, identity + "\n");
}

// Puts the finished build in the cache's place in one step: a rename when there is no cache yet,
// otherwise an exchange, after which the outdated cache sits at the build's name and is removed
// with it.
void publish(BuildFolder& build, const fs::path& cacheFolder) {
    if (::renameat2(AT_FDCWD, build.path().c_str(), AT_FDCWD, cacheFolder.c_str(), RENAME_NOREPLACE) == 0) {
        build.forget();
        return;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
        failSystem("cannot move the PLE cache into place", cacheFolder);
    }
    if (::renameat2(AT_FDCWD, build.path().c_str(), AT_FDCWD, cacheFolder.c_str(), RENAME_EXCHANGE) != 0) {
        failSystem("cannot replace the outdated PLE cache", cacheFolder);
    }
}

}  // namespace

Q38PLEPlacement::FileSystem Q38PLEPlacement::FileSystem::system() {
    return {
        [](const fs::path& path) -> std::uint64_t {
            fs::path probe = path;
            std::error_code error;
            while (!fs::exists(probe, error) && probe != probe.root_path() && probe.has_relative_path()) {
                probe = probe.parent_path();
            }
            struct stat status {};
            if (::stat(probe.c_str(), &status) != 0) {
                failSystem("cannot read the attributes of a folder", probe);
            }
            return static_cast<std::uint64_t>(status.st_dev);
        },
        [](const fs::path& path) -> std::int64_t {
            struct statvfs status {};
            if (::statvfs(path.c_str(), &status) != 0) {
                failSystem("cannot read the free space of a volume", path);
            }
            return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
        },
    };
}

std::optional<Q38PLEPlacement::Resolution> Q38PLEPlacement::resolve(const fs::path& root,
                                                                    const fs::path& cacheBase,
                                                                    const ProgressHandler& progress,
                                                                    const FileSystem& fileSystem) {
    const fs::path manifestPath = root / Q38PLEPlacementManifest::filename;
    std::error_code missing;
    if (!fs::exists(manifestPath, missing)) {
        return std::nullopt;
    }
    const std::string manifestText = readOutsideFile(manifestPath, insideFolder(root, kManifestLimit));
    const Q38PLEPlacementManifest manifest = Q38PLEPlacementManifest::fromJson(json::parseJson(manifestText));
    validate(manifest, root);

    const fs::path sourceIndex = root / manifest.index;
    if (manifest.preferredPlacement != Q38PLEPlacementManifest::internalCachePlacement) {
        return Resolution{sourceIndex, false};
    }
    fs::create_directories(cacheBase);
    if (fileSystem.deviceIdentifier(root) == fileSystem.deviceIdentifier(cacheBase)) {
        return Resolution{sourceIndex, false};
    }

    const fs::path cacheRoot = cacheBase / kCacheFolder;
    const fs::path cacheFolder = cacheRoot / manifest.artifactId;
    const fs::path cachedIndex = cacheFolder / manifest.index;
    const std::string identity = sha256Hex(manifestText + indexText(sourceIndex, root));
    if (cacheIsValid(cacheFolder, manifest.index, identity, manifest)) {
        return Resolution{cachedIndex, true};
    }

    std::int64_t total = 0;
    for (const auto& file : manifest.files) {
        total += file.byteCount;
    }
    if (fileSystem.availableCapacity(cacheBase) < total + freeSpaceMargin) {
        if (progress) {
            progress(
                "Internal SSD does not have enough free space for the packaged PLE cache; using the model "
                "store directly");
        }
        return Resolution{sourceIndex, false};
    }

    fs::create_directories(cacheRoot);
    const FileLock lock = FileLock::acquire(cacheRoot / ("." + manifest.artifactId + ".lock"));
    // Another builder may have finished while this one waited for the lock: its cache is the one
    // to read, not to replace.
    if (cacheIsValid(cacheFolder, manifest.index, identity, manifest)) {
        return Resolution{cachedIndex, true};
    }
    BuildFolder build(cacheRoot / ("." + manifest.artifactId + "." + randomUUID() + ".tmp"));
    if (progress) {
        progress("Caching the packaged PLE table on the internal SSD");
    }
    fill(build.path(), root, manifest, identity);
    publish(build, cacheFolder);
    return Resolution{cachedIndex, true};
}

}  // namespace zandrel
