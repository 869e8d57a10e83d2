#include "media/PillowJPEGDecoder.hpp"

#include <vector>

#include "media/MediaIOError.hpp"
#include "media/ZandrelJPEG.hpp"

namespace zandrel {

namespace {

// Releases the shim's record on every way out.
class DecodedJPEG {
public:
    DecodedJPEG() = default;
    ~DecodedJPEG() { zandrel_jpeg_release(&record_); }
    DecodedJPEG(const DecodedJPEG&) = delete;
    DecodedJPEG& operator=(const DecodedJPEG&) = delete;

    zandrel_jpeg_image* record() noexcept { return &record_; }

private:
    zandrel_jpeg_image record_{nullptr, 0, 0, 0};
};

}  // namespace

bool PillowJPEGDecoder::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

std::optional<MediaImage> PillowJPEGDecoder::decode(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& nameForErrors) {
    DecodedJPEG decoded;
    const std::int32_t status = zandrel_jpeg_decode(bytes.data(), bytes.size(), decoded.record());
    if (status == zandrel_jpeg_too_large) {
        const auto stored = size(bytes);
        throw MediaIOError::imageTooLarge(nameForErrors, stored ? stored->width : 0,
                                          stored ? stored->height : 0);
    }
    const zandrel_jpeg_image& record = *decoded.record();
    if (status != zandrel_jpeg_decoded || record.pixels == nullptr) {
        return std::nullopt;
    }
    return MediaImage(record.width, record.height,
                      std::vector<std::uint8_t>(record.pixels, record.pixels + record.length));
}

std::optional<MediaImageSize> PillowJPEGDecoder::size(std::span<const std::uint8_t> bytes) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (zandrel_jpeg_read_size(bytes.data(), bytes.size(), &width, &height) != zandrel_jpeg_decoded ||
        width == 0 || height == 0) {
        return std::nullopt;
    }
    return MediaImageSize{width, height};
}

}  // namespace zandrel
