#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Error.hpp"
#include "platform/FileDescriptor.hpp"

namespace zandrel {

enum class ModelStorageFileLockErrorCase { createFolder, open, lock };

class ModelStorageFileLockError : public PathError<ModelStorageFileLockErrorCase> {
public:
    ModelStorageFileLockError(Case errorCase, const std::filesystem::path& path, std::error_code error);
};

// Keeps the work that changes stored models (installs, downloads, removals) of all processes
// and threads apart: an exclusive flock on ".zandrel-storage.lock" in the hub cache folder, so
// that the `flock` command and any other flock user see it too. Not re-entrant.
// Small records kept elsewhere (the location registry, the usage acknowledgements) are guarded by
// a lock beside each file instead: their writers must agree on one lock whatever hub cache
// folder they were given, and an installer holding this lock must still be able to record them.
class ModelStorageFileLock {
public:
    static constexpr const char* lockFileName = ".zandrel-storage.lock";

    // Creates the folder if need be, then waits until the lock is granted. The lock file is
    // private to the user (0600), holds nothing and is never removed.
    [[nodiscard]] static ModelStorageFileLock acquire(const std::filesystem::path& hubDirectory);

    ModelStorageFileLock(ModelStorageFileLock&&) noexcept = default;
    ModelStorageFileLock& operator=(ModelStorageFileLock&&) noexcept = default;
    ModelStorageFileLock(const ModelStorageFileLock&) = delete;
    ModelStorageFileLock& operator=(const ModelStorageFileLock&) = delete;
    ~ModelStorageFileLock() { unlock(); }

    // Harmless when already unlocked.
    void unlock() noexcept;
    bool isHeld() const noexcept { return descriptor_.isOpen(); }

private:
    explicit ModelStorageFileLock(FileDescriptor descriptor) noexcept : descriptor_(std::move(descriptor)) {}

    FileDescriptor descriptor_;
};

}  // namespace zandrel
