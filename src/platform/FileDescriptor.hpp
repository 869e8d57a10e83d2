#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace zandrel {

// Owns one open file descriptor, so that every way out of a function, the error paths
// included, closes it exactly once.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const noexcept { return descriptor_; }
    bool isOpen() const noexcept { return descriptor_ >= 0; }

    // Hands the descriptor over to a caller that closes it itself.
    int release() noexcept { return std::exchange(descriptor_, -1); }

    // Returns what ::close returned (0 when nothing was open): some file systems report delayed
    // write errors only here. Errno tells the reason of a failure.
    int close() noexcept { return isOpen() ? ::close(release()) : 0; }

private:
    int descriptor_ = -1;
};

// Writes every byte, going on after signals and short writes. False with errno set when a write
// fails; a descriptor that accepts nothing fails with EIO instead of looping.
inline bool writeFully(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// fsync that goes on after a signal interrupts it; returns fsync's status with errno set.
inline int fsyncRetrying(int descriptor) {
    int status = 0;
    do {
        status = ::fsync(descriptor);
    } while (status != 0 && errno == EINTR);
    return status;
}

}  // namespace zandrel
