#include "media/MediaFileBytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptor.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

[[noreturn]] void throwFileError(const char* operation, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(operation, path, lastSystemError());
}

}  // namespace

MediaFileBytes::MediaFileBytes(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        throwFileError("open", path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throwFileError("stat", path);
    }
    if (S_ISDIR(status.st_mode)) {
        throw std::filesystem::filesystem_error("read", path,
                                                std::make_error_code(std::errc::is_a_directory));
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        void* mapping =
            ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            data_ = static_cast<const std::uint8_t*>(mapping);
            size_ = static_cast<std::size_t>(status.st_size);
            return;
        }
    }
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("read", path);
        }
        if (count == 0) {
            break;
        }
        readBytes_.insert(readBytes_.end(), chunk, chunk + count);
    }
    data_ = readBytes_.data();
    size_ = readBytes_.size();
}

MediaFileBytes::~MediaFileBytes() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, size_);
    }
}

}  // namespace zandrel
