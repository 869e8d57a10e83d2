#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace zandrel {

struct FileSystemHelper {
    FileSystemHelper() = delete;

    // How much a model folder occupies, for folders assembled from symbolic links into shared caches.
    struct DirectoryUsage {
        // Every distinct file reached, through links or not.
        std::int64_t resolvedBytes = 0;
        // Only the distinct files reached without passing through a symbolic link.
        std::int64_t localBytes = 0;
        bool rootIsSymbolicLink = false;
        std::int64_t symlinkCount = 0;
        std::int64_t symlinkedDirectoryCount = 0;
        std::int64_t symlinkedFileCount = 0;

        // A short phrase naming the layout, such as "directory with symlinked files".
        std::string layoutDescription() const;

        bool operator==(const DirectoryUsage&) const = default;
    };

    // Measures one folder; use a new scanner for each measurement, since counts and visited paths
    // accumulate. Never fails: unreadable entries are skipped and unreadable folders count as empty.
    // Folders and files are keyed by their resolved path, so link cycles end and nothing is counted twice.
    class DirectoryUsageScanner {
    public:
        DirectoryUsage usage(const std::filesystem::path& folder);

    private:
        void scan(const std::filesystem::path& location, bool reachedThroughSymlink);
        void scanEntry(const std::filesystem::path& entry, bool reachedThroughSymlink);
        void addFile(const std::filesystem::path& file, bool reachedThroughSymlink);

        std::int64_t resolvedBytes_ = 0;
        std::int64_t localBytes_ = 0;
        std::int64_t symlinkCount_ = 0;
        std::int64_t symlinkedDirectoryCount_ = 0;
        std::int64_t symlinkedFileCount_ = 0;
        std::set<std::filesystem::path> visitedDirectories_;
        std::set<std::filesystem::path> visitedFiles_;
    };
};

}  // namespace zandrel
