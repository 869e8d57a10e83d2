#include "weights/MappedFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "platform/FileDescriptor.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

std::string describe(MappedFileError::Case errorCase, const std::filesystem::path& path,
                     std::error_code error) {
    switch (errorCase) {
        case MappedFileError::Case::open:
            return "cannot open " + path.string() + ": " + error.message();
        case MappedFileError::Case::inspect:
            return "cannot inspect " + path.string() + ": " + error.message();
        case MappedFileError::Case::notRegularFile:
            return "cannot map " + path.string() + ": not a regular file";
        case MappedFileError::Case::map:
            break;
    }
    return "cannot map " + path.string() + ": " + error.message();
}

}  // namespace

MappedFileError::MappedFileError(Case errorCase, const std::filesystem::path& path, std::error_code error)
    : PathError(errorCase, describe(errorCase, path, error), path, error) {}

MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
    const FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        throw MappedFileError(MappedFileError::Case::open, path, lastSystemError());
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        throw MappedFileError(MappedFileError::Case::inspect, path, lastSystemError());
    }
    if (!S_ISREG(status.st_mode)) {
        throw MappedFileError(MappedFileError::Case::notRegularFile, path,
                              std::make_error_code(std::errc::invalid_argument));
    }
    size_ = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of 0, and an empty file has nothing to view anyway.
    if (size_ == 0) {
        return;
    }
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
    if (address == MAP_FAILED) {
        throw MappedFileError(MappedFileError::Case::map, path, lastSystemError());
    }
    address_ = static_cast<const std::byte*>(address);
}

MappedFile::~MappedFile() {
    if (address_ != nullptr) {
        ::munmap(const_cast<std::byte*>(address_), size_);
    }
}

std::span<const std::byte> MappedFile::bytes(ByteRange range) const {
    if (range.begin > range.end || range.end > size_) {
        throw std::out_of_range("byte range " + std::to_string(range.begin) + ".." +
                                std::to_string(range.end) + " lies outside " + path_.string());
    }
    return bytes().subspan(range.begin, range.size());
}

}  // namespace zandrel
