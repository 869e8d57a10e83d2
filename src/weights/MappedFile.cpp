#include "weights/MappedFile.hpp"

#include <sys/mman.h>

#include <stdexcept>
#include <string>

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
        case MappedFileError::Case::tooLarge:
            return "cannot map " + path.string() + ": too large";
        case MappedFileError::Case::outsideFolder:
            return "cannot map " + path.string() + ": it leads outside its folder";
        case MappedFileError::Case::map:
            break;
    }
    return "cannot map " + path.string() + ": " + error.message();
}

MappedFileError::Case caseOf(OutsideFileErrorCase refusal) {
    switch (refusal) {
        case OutsideFileErrorCase::notRegularFile:
            return MappedFileError::Case::notRegularFile;
        case OutsideFileErrorCase::tooLarge:
            return MappedFileError::Case::tooLarge;
        case OutsideFileErrorCase::outsideFolder:
            return MappedFileError::Case::outsideFolder;
        case OutsideFileErrorCase::missing:
        case OutsideFileErrorCase::unreadable:
            break;
    }
    return MappedFileError::Case::open;
}

std::string describe(const OutsideFileError& refusal) {
    const MappedFileError::Case errorCase = caseOf(refusal.errorCase());
    if (errorCase == MappedFileError::Case::tooLarge || errorCase == MappedFileError::Case::outsideFolder) {
        return refusal.what();
    }
    return describe(errorCase, refusal.path(), refusal.error());
}

}  // namespace

MappedFileError::MappedFileError(Case errorCase, const std::filesystem::path& path, std::error_code error)
    : PathError(errorCase, describe(errorCase, path, error), path, error) {}

MappedFileError::MappedFileError(const OutsideFileError& refusal)
    : PathError(caseOf(refusal.errorCase()), describe(refusal), refusal.path(), refusal.error()) {}

MappedFile::MappedFile(const std::filesystem::path& path,
                       const std::optional<std::filesystem::path>& confinedTo)
    : path_(path) {
    OpenedOutsideFile file;
    try {
        file = openOutsideFile(path, {.maximumBytes = largestFile, .confinedTo = confinedTo});
    } catch (const OutsideFileError& refusal) {
        throw MappedFileError(refusal);
    }
    size_ = static_cast<std::size_t>(file.size);
    // mmap refuses a length of 0, and an empty file has nothing to view anyway.
    if (size_ == 0) {
        return;
    }
    // Private pages are copied on the first write, so the file is never written. Without
    // MAP_NORESERVE the kernel would count the whole file against memory up front, and refuse to
    // map a file larger than memory, although only written pages ever need a copy.
    void* address =
        ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, file.descriptor.get(), 0);
    if (address == MAP_FAILED) {
        throw MappedFileError(MappedFileError::Case::map, path, lastSystemError());
    }
    address_ = static_cast<std::byte*>(address);
}

MappedFile::~MappedFile() {
    if (address_ != nullptr) {
        ::munmap(address_, size_);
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
