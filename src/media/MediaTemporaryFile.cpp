#include "media/MediaTemporaryFile.hpp"

#include "platform/RandomUUID.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

namespace zandrel {

MediaTemporaryFile MediaTemporaryFile::beside(const std::filesystem::path& target) {
    return inFolder(target.parent_path(), "zandrel-", target.extension().string());
}

MediaTemporaryFile MediaTemporaryFile::inFolder(const std::filesystem::path& folder, std::string_view prefix,
                                                std::string_view extension) {
    std::string name(prefix);
    name += randomUUID();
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
