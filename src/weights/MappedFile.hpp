#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "platform/Error.hpp"
#include "platform/OutsideFile.hpp"
#include "weights/ByteRange.hpp"

namespace zandrel {

enum class MappedFileErrorCase { open, inspect, notRegularFile, map, tooLarge, outsideFolder };

class MappedFileError : public PathError<MappedFileErrorCase> {
public:
    MappedFileError(Case errorCase, const std::filesystem::path& path, std::error_code error);
    // The opener's refusal in this error's terms: a missing or unreadable file cannot be opened,
    // and the opener's own sentence tells the limit or the folder a file exceeds.
    explicit MappedFileError(const OutsideFileError& refusal);
};

// A whole regular file mapped into memory. Weight files are far larger than what a reader touches
// when it opens them, so they are mapped rather than read: only the pages a parser or a tensor
// view actually uses are loaded. The file is opened through the platform's opener, so a FIFO or a
// device is refused instead of waited on. The mapping is private and writable: a tensor viewing it
// may be trained in place, which gives this process its own copy of each page written, while the
// file never changes. The bytes stay valid as long as the object lives; readers share it through
// std::shared_ptr so that views handed to the array side can keep it.
class MappedFile {
public:
    // Larger than any weight file; the mapping reserves address space, not memory.
    static constexpr std::uint64_t largestFile = std::uint64_t{4} << 40;

    // Throws MappedFileError when the file cannot be opened or mapped, is not a regular file, is
    // larger than largestFile or, with `confinedTo`, really lies outside that folder (links
    // resolved). An empty file maps to no bytes.
    explicit MappedFile(const std::filesystem::path& path,
                        const std::optional<std::filesystem::path>& confinedTo = std::nullopt);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::filesystem::path& path() const noexcept { return path_; }
    std::size_t size() const noexcept { return size_; }
    std::span<const std::byte> bytes() const noexcept { return {address_, size_}; }
    // The bytes of a range that lies inside the file; a range outside it is a caller's error and
    // throws std::out_of_range.
    std::span<const std::byte> bytes(ByteRange range) const;

private:
    std::filesystem::path path_;
    std::byte* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zandrel
