#include "platform/FileSystemHelper.hpp"

#include <system_error>

namespace zandrel {

namespace fs = std::filesystem;

namespace {

// Links resolved as far as they exist, then dot segments removed; a location that cannot be
// resolved keeps its own spelling so that it still has a key.
fs::path resolvedKey(const fs::path& location) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(location, error);
    if (error) {
        return location.lexically_normal();
    }
    return resolved.lexically_normal();
}

}  // namespace

std::string FileSystemHelper::DirectoryUsage::layoutDescription() const {
    if (rootIsSymbolicLink && symlinkCount >= 1) {
        return "symlinked root with symlinked entries";
    }
    if (rootIsSymbolicLink) {
        return "symlinked root";
    }
    if (symlinkedDirectoryCount >= 1 && symlinkedFileCount >= 1) {
        return "directory with symlinked entries";
    }
    if (symlinkedDirectoryCount >= 1) {
        return "directory with symlinked directories";
    }
    if (symlinkedFileCount >= 1) {
        return "directory with symlinked files";
    }
    if (symlinkCount >= 1) {
        return "directory with symlinks";
    }
    return "direct directory";
}

FileSystemHelper::DirectoryUsage FileSystemHelper::DirectoryUsageScanner::usage(const fs::path& folder) {
    std::error_code error;
    const bool rootIsSymbolicLink = fs::is_symlink(fs::symlink_status(folder, error)) && !error;
    if (rootIsSymbolicLink) {
        scan(resolvedKey(folder), true);
    } else {
        scan(folder, false);
    }
    return DirectoryUsage{
        .resolvedBytes = resolvedBytes_,
        .localBytes = localBytes_,
        .rootIsSymbolicLink = rootIsSymbolicLink,
        .symlinkCount = symlinkCount_,
        .symlinkedDirectoryCount = symlinkedDirectoryCount_,
        .symlinkedFileCount = symlinkedFileCount_,
    };
}

void FileSystemHelper::DirectoryUsageScanner::scan(const fs::path& location, bool reachedThroughSymlink) {
    std::error_code error;
    const fs::file_status status = fs::status(location, error);
    if (error) {
        return;
    }
    if (fs::is_regular_file(status)) {
        addFile(location, reachedThroughSymlink);
        return;
    }
    if (!fs::is_directory(status)) {
        return;
    }
    if (!visitedDirectories_.insert(resolvedKey(location)).second) {
        return;
    }
    fs::directory_iterator entries(location, error);
    if (error) {
        return;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            return;
        }
        scanEntry(entries->path(), reachedThroughSymlink);
    }
}

void FileSystemHelper::DirectoryUsageScanner::scanEntry(const fs::path& entry, bool reachedThroughSymlink) {
    std::error_code error;
    const fs::file_status ownStatus = fs::symlink_status(entry, error);
    if (error || !fs::is_symlink(ownStatus)) {
        scan(entry, reachedThroughSymlink);
        return;
    }
    ++symlinkCount_;
    const fs::path target = resolvedKey(entry);
    const fs::file_status targetStatus = fs::status(target, error);
    if (error) {
        return;
    }
    if (fs::is_directory(targetStatus)) {
        ++symlinkedDirectoryCount_;
        scan(target, true);
    } else if (fs::is_regular_file(targetStatus)) {
        ++symlinkedFileCount_;
        addFile(target, true);
    }
}

void FileSystemHelper::DirectoryUsageScanner::addFile(const fs::path& file, bool reachedThroughSymlink) {
    if (!visitedFiles_.insert(resolvedKey(file)).second) {
        return;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) {
        return;
    }
    resolvedBytes_ += static_cast<std::int64_t>(size);
    if (!reachedThroughSymlink) {
        localBytes_ += static_cast<std::int64_t>(size);
    }
}

}  // namespace zandrel
