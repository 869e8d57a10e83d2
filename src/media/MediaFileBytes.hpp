#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace zandrel {

// The whole content of a user's media file, read through the platform's opener: only a regular
// file is read, a FIFO never blocks the open, and nothing beyond the cap is ever read, so that
// /dev/zero, a link to it or a huge file cannot exhaust memory. The bytes are copied rather than
// mapped, so a file shortened by someone else while it is decoded cannot fault the process.
class MediaFileBytes {
public:
    // Throws OutsideFileError when the file is missing, not a regular file, larger than
    // `maximumBytes` or unreadable.
    MediaFileBytes(const std::filesystem::path& path, std::uint64_t maximumBytes);

    // The cap is chosen from the file's first `leadingByteCount` bytes (fewer when the file is
    // shorter), so that each format gets its own; the same errors as above.
    using CapForLeadingBytes = std::function<std::uint64_t(std::span<const std::uint8_t>)>;
    MediaFileBytes(const std::filesystem::path& path, std::size_t leadingByteCount,
                   const CapForLeadingBytes& maximumBytesFor);

    std::span<const std::uint8_t> bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
    }

private:
    std::string bytes_;
};

}  // namespace zandrel
