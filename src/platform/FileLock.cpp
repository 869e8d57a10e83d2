#include "platform/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

std::string describe(FileLockError::Case errorCase) {
    switch (errorCase) {
        case FileLockError::Case::createFolder:
            return "cannot create the folder of lock file";
        case FileLockError::Case::open:
            return "cannot open lock file";
        case FileLockError::Case::lock:
            return "cannot lock";
    }
    return "cannot lock";
}

FileDescriptor openLockFile(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            throw FileLockError(FileLockError::Case::createFolder, path, error);
        }
    }
    // Read-only is enough for flock and still works on a lock file we may not write.
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        throw FileLockError(FileLockError::Case::open, path, lastSystemError());
    }
    return FileDescriptor(descriptor);
}

int operation(FileLock::Kind kind) {
    return kind == FileLock::Kind::shared ? LOCK_SH : LOCK_EX;
}

}  // namespace

FileLockError::FileLockError(Case errorCase, const std::filesystem::path& path, std::error_code error)
    : PathError(errorCase, describe(errorCase) + " " + path.string() + ": " + error.message(), path, error) {}

FileLock FileLock::acquire(const std::filesystem::path& path, Kind kind) {
    FileDescriptor descriptor = openLockFile(path);
    while (::flock(descriptor.get(), operation(kind)) != 0) {
        if (errno != EINTR) {
            throw FileLockError(FileLockError::Case::lock, path, lastSystemError());
        }
    }
    return FileLock(std::move(descriptor));
}

std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& path, Kind kind) {
    FileDescriptor descriptor = openLockFile(path);
    while (::flock(descriptor.get(), operation(kind) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw FileLockError(FileLockError::Case::lock, path, lastSystemError());
        }
    }
    return FileLock(std::move(descriptor));
}

void FileLock::release() noexcept {
    descriptor_.close();
}

}  // namespace zandrel
