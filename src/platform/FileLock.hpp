#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Error.hpp"
#include "platform/FileDescriptor.hpp"

namespace zandrel {

enum class FileLockErrorCase { createFolder, open, lock };

class FileLockError : public PathError<FileLockErrorCase> {
public:
    FileLockError(Case errorCase, const std::filesystem::path& path, std::error_code error);
};

// Holds a flock lock on a lock file for as long as it lives. The lock belongs to this open
// of the file, so two FileLock objects exclude each other even inside one process, and
// other programs that flock the same file (the `flock` command among them) see it too.
class FileLock {
public:
    enum class Kind { shared, exclusive };

    // Waits until the lock is granted. The lock file and its folder are created when missing.
    [[nodiscard]] static FileLock acquire(const std::filesystem::path& path, Kind kind = Kind::exclusive);
    // Returns nothing instead of waiting when another holder conflicts.
    [[nodiscard]] static std::optional<FileLock> tryAcquire(const std::filesystem::path& path,
                                                            Kind kind = Kind::exclusive);

    // Gives the lock up before the guard ends; calling it again does nothing.
    void release() noexcept;

private:
    explicit FileLock(FileDescriptor descriptor) noexcept : descriptor_(std::move(descriptor)) {}

    // Closing the only descriptor of this open file drops its lock, so moving and destroying
    // the guard need nothing beyond what the descriptor does.
    FileDescriptor descriptor_;
};

}  // namespace zandrel
