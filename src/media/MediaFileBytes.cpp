#include "media/MediaFileBytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "platform/OutsideFile.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

// Read without moving the descriptor's offset, so the whole file is read from its start after.
std::vector<std::uint8_t> leadingBytes(OpenedOutsideFile& file, const std::filesystem::path& path,
                                       std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t read =
            ::pread(file.descriptor.get(), bytes.data() + filled, count - filled, static_cast<off_t>(filled));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            const std::error_code error = lastSystemError();
            throw OutsideFileError(OutsideFileErrorCase::unreadable,
                                   "Could not read " + path.string() + ": " + error.message() + ".", path,
                                   error);
        }
        if (read == 0) {
            break;
        }
        filled += static_cast<std::size_t>(read);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

MediaFileBytes::MediaFileBytes(const std::filesystem::path& path, std::uint64_t maximumBytes)
    : bytes_(readOutsideFile(path, {.maximumBytes = maximumBytes, .confinedTo = std::nullopt})) {}

MediaFileBytes::MediaFileBytes(const std::filesystem::path& path, std::size_t leadingByteCount,
                               const CapForLeadingBytes& maximumBytesFor) {
    // Every cap is checked again below; the open itself only has to refuse what is not a file.
    OpenedOutsideFile file = openOutsideFile(
        path, {.maximumBytes = std::numeric_limits<std::uint64_t>::max(), .confinedTo = std::nullopt});
    const std::uint64_t maximumBytes = maximumBytesFor(leadingBytes(file, path, leadingByteCount));
    if (file.size > maximumBytes) {
        throw OutsideFileError(
            OutsideFileErrorCase::tooLarge,
            path.string() + " is larger than the " + std::to_string(maximumBytes) + "-byte limit.", path, {});
    }
    bytes_ = readOpenedOutsideFile(file, path, maximumBytes);
}

}  // namespace zandrel
