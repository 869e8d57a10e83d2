#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zandrel {

// The whole content of one file, mapped read-only when the system allows it and read into memory
// otherwise (pipes, special files), so that a large image costs no copy before decoding.
class MediaFileBytes {
public:
    // Throws std::filesystem::filesystem_error with the system's reason when the file cannot be
    // opened or read.
    explicit MediaFileBytes(const std::filesystem::path& path);
    ~MediaFileBytes();
    MediaFileBytes(const MediaFileBytes&) = delete;
    MediaFileBytes& operator=(const MediaFileBytes&) = delete;

    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    std::vector<std::uint8_t> readBytes_;
};

}  // namespace zandrel
