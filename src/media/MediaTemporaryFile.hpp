#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zandrel {


// Owns one temporary media file: it is removed at the end of the scope unless it was moved into
// place first, so that no failure leaves a half-written file behind or destroys the file it was
// going to replace.
class MediaTemporaryFile {
public:
    // "zandrel-<UUID>" plus the target's extension, in the target's own folder, so that the final
    // rename never crosses file systems and tools that pick a format by extension still see it.
    static MediaTemporaryFile beside(const std::filesystem::path& target);
    // `prefix` + UUID + `extension` in `folder`.
    static MediaTemporaryFile inFolder(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view extension);

    MediaTemporaryFile(MediaTemporaryFile&& other) noexcept;
    MediaTemporaryFile& operator=(MediaTemporaryFile&&) = delete;
    MediaTemporaryFile(const MediaTemporaryFile&) = delete;
    MediaTemporaryFile& operator=(const MediaTemporaryFile&) = delete;
    ~MediaTemporaryFile();

    const std::filesystem::path& path() const noexcept { return path_; }

    // Renames the file onto `target`, replacing what is there; throws std::filesystem::filesystem_error.
    void moveOnto(const std::filesystem::path& target);

private:
    explicit MediaTemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
    bool owned_ = true;
};

}  // namespace zandrel
