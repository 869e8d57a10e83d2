#include "media/MediaTemporaryFile.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

namespace zandrel {

std::string freshMediaUUID() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t index = 0; index < bytes.size(); index += 8) {
        const std::uint64_t word = generator();
        for (std::size_t offset = 0; offset < 8; ++offset) {
            bytes[index + offset] = static_cast<std::uint8_t>(word >> (offset * 8));
        }
    }
    // Version 4 (random) and the RFC 4122 variant, as other producers of such names write them.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}

MediaTemporaryFile MediaTemporaryFile::beside(const std::filesystem::path& target) {
    return inFolder(target.parent_path(), "zandrel-", target.extension().string());
}

MediaTemporaryFile MediaTemporaryFile::inFolder(const std::filesystem::path& folder, std::string_view prefix,
                                                std::string_view extension) {
    std::string name(prefix);
    name += freshMediaUUID();
    name += extension;
    return MediaTemporaryFile(folder / name);
}

MediaTemporaryFile::MediaTemporaryFile(MediaTemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

MediaTemporaryFile::~MediaTemporaryFile() {
    if (owned_) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
}

void MediaTemporaryFile::moveOnto(const std::filesystem::path& target) {
    std::filesystem::rename(path_, target);
    owned_ = false;
}

}  // namespace zandrel
