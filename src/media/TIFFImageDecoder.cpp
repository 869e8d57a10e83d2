#include "media/TIFFImageDecoder.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    toff_t offset = 0;
};

tmsize_t readMemory(thandle_t handle, void* destination, tmsize_t count) {
    auto* input = static_cast<MemoryInput*>(handle);
    if (count < 0 || input->offset >= input->bytes.size()) {
        return 0;
    }
    const auto available = static_cast<tmsize_t>(input->bytes.size() - input->offset);
    const tmsize_t copied = std::min(count, available);
    std::memcpy(destination, input->bytes.data() + input->offset, static_cast<std::size_t>(copied));
    input->offset += static_cast<toff_t>(copied);
    return copied;
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(handle);
    switch (whence) {
        case SEEK_SET:
            input->offset = offset;
            break;
        case SEEK_CUR:
            input->offset += offset;
            break;
        case SEEK_END:
            input->offset = input->bytes.size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return input->offset;
}

int closeNothing(thandle_t) {
    return 0;
}

toff_t memorySize(thandle_t handle) {
    return static_cast<MemoryInput*>(handle)->bytes.size();
}

// The bytes are already in memory, so libtiff may read them in place instead of copying strips.
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* input = static_cast<MemoryInput*>(handle);
    *base = const_cast<std::uint8_t*>(input->bytes.data());
    *size = input->bytes.size();
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

int swallowMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TIFFCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

TIFFHandle openMemory(MemoryInput& input) {
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), swallowMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), swallowMessage, nullptr);
    return TIFFHandle(TIFFClientOpenExt("<memory>", "r", &input, readMemory, refuseWrite, seekMemory,
                                        closeNothing, memorySize, mapMemory, unmapNothing, options.get()));
}

std::optional<MediaImageSize> storedSize(TIFF* tiff) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0) {
        return std::nullopt;
    }
    return MediaImageSize{width, height};
}

// Requesting the orientation the file declares keeps the stored row order: pictures are
// delivered without orientation correction.
std::uint16_t storedOrientation(TIFF* tiff) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation;
}

// libtiff hands out alpha premultiplied, whether the file stored it so or not; colour bytes
// are recovered the same way for every source.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t index = 0; index < rgba.size(); index += 4) {
        const unsigned alpha = rgba[index + 3];
        if (alpha == 0 || alpha == 255) {
            continue;
        }
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const unsigned value = (rgba[index + channel] * 255u + alpha / 2) / alpha;
            rgba[index + channel] = static_cast<std::uint8_t>(std::min(255u, value));
        }
    }
}

}  // namespace

bool TIFFImageDecoder::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < 4) {
        return false;
    }
    const bool little =
        bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0;
    const bool big =
        bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    return little || big;
}

std::optional<MediaImage> TIFFImageDecoder::decode(std::span<const std::uint8_t> bytes,
                                                   const std::filesystem::path& nameForErrors) {
    MemoryInput input{bytes};
    const TIFFHandle tiff = openMemory(input);
    if (!tiff) {
        return std::nullopt;
    }
    const auto size = storedSize(tiff.get());
    if (!size) {
        return std::nullopt;
    }
    if (!ImageDecodeLimit::admits(size->width, size->height)) {
        throw MediaIOError::imageTooLarge(nameForErrors, size->width, size->height);
    }
    const auto pixelCount = static_cast<std::size_t>(size->width * size->height);
    // Left uninitialised: a header promising far more than the data holds then costs address
    // space, not memory, until the library fails on the missing strips.
    const auto raster = std::make_unique_for_overwrite<std::uint32_t[]>(pixelCount);
    if (TIFFReadRGBAImageOriented(tiff.get(), static_cast<std::uint32_t>(size->width),
                                  static_cast<std::uint32_t>(size->height), raster.get(),
                                  storedOrientation(tiff.get()), 1) != 1) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> rgba(pixelCount * 4);
    for (std::size_t index = 0; index < pixelCount; ++index) {
        const std::uint32_t pixel = raster[index];
        rgba[index * 4] = static_cast<std::uint8_t>(TIFFGetR(pixel));
        rgba[index * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
        rgba[index * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
        rgba[index * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(pixel));
    }
    unpremultiply(rgba);
    return MediaImage(size->width, size->height, std::move(rgba));
}

std::optional<MediaImageSize> TIFFImageDecoder::size(std::span<const std::uint8_t> bytes) {
    MemoryInput input{bytes};
    const TIFFHandle tiff = openMemory(input);
    if (!tiff) {
        return std::nullopt;
    }
    return storedSize(tiff.get());
}

}  // namespace zandrel
