#include "platform/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The descriptor is closed if locking fails, so nothing leaks on the error paths.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int get() const noexcept { return descriptor_; }
    int release() noexcept { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

Descriptor openLockFile(const std::filesystem::path& path) {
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
        throw FileLockError(FileLockError::Case::open, path, lastError());
    }
    return Descriptor(descriptor);
}

int operation(FileLock::Kind kind) {
    return kind == FileLock::Kind::shared ? LOCK_SH : LOCK_EX;
}

}  // namespace

FileLockError::FileLockError(Case errorCase, std::filesystem::path path, std::error_code error)
    : Error(describe(errorCase) + " " + path.string() + ": " + error.message()),
      case_(errorCase),
      path_(std::move(path)),
      error_(error) {}

FileLock FileLock::acquire(const std::filesystem::path& path, Kind kind) {
    Descriptor descriptor = openLockFile(path);
    while (::flock(descriptor.get(), operation(kind)) != 0) {
        if (errno != EINTR) {
            throw FileLockError(FileLockError::Case::lock, path, lastError());
        }
    }
    return FileLock(descriptor.release());
}

std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& path, Kind kind) {
    Descriptor descriptor = openLockFile(path);
    while (::flock(descriptor.get(), operation(kind) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw FileLockError(FileLockError::Case::lock, path, lastError());
        }
    }
    return FileLock(descriptor.release());
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() noexcept {
    // Closing the only descriptor of this open file drops its lock.
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

}  // namespace zandrel
