#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Error.hpp"

namespace zandrel {

class FileLockError : public Error {
public:
    enum class Case { createFolder, open, lock };

    FileLockError(Case errorCase, std::filesystem::path path, std::error_code error);

    Case errorCase() const noexcept { return case_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    std::error_code error() const noexcept { return error_; }

private:
    Case case_;
    std::filesystem::path path_;
    std::error_code error_;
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

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Gives the lock up before the guard ends; calling it again does nothing.
    void release() noexcept;

private:
    explicit FileLock(int descriptor) noexcept : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

}  // namespace zandrel
