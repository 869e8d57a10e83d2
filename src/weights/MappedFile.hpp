#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/Error.hpp"
#include "weights/ByteRange.hpp"

namespace zandrel {

enum class MappedFileErrorCase { open, inspect, notRegularFile, map };

class MappedFileError : public PathError<MappedFileErrorCase> {
public:
    MappedFileError(Case errorCase, const std::filesystem::path& path, std::error_code error);
};

// A whole regular file mapped read-only into memory. Weight files are far larger than what a
// reader touches when it opens them, so they are mapped rather than read: only the pages a parser
// or a tensor view actually uses are loaded. The bytes stay valid as long as the object lives;
// readers share it through std::shared_ptr so that views handed to the array side can keep it.
class MappedFile {
public:
    // Throws MappedFileError when the file cannot be opened, inspected or mapped, or is not a
    // regular file. An empty file maps to no bytes.
    explicit MappedFile(const std::filesystem::path& path);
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
    const std::byte* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zandrel
