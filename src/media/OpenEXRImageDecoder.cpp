#include "media/OpenEXRImageDecoder.hpp"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

// The library reads through this stream; it never writes, whatever its signature says.
class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(std::span<const std::uint8_t> bytes) : Imf::IStream("<memory>"), bytes_(bytes) {}

    bool read(char destination[], int count) override {
        if (count < 0 || static_cast<std::uint64_t>(count) > bytes_.size() - offset_) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        std::memcpy(destination, bytes_.data() + offset_, static_cast<std::size_t>(count));
        offset_ += static_cast<std::uint64_t>(count);
        return offset_ < bytes_.size();
    }

    std::uint64_t tellg() override { return offset_; }

    // A position past the end is kept; the next read then fails.
    void seekg(std::uint64_t position) override {
        offset_ = std::min<std::uint64_t>(position, bytes_.size());
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t offset_ = 0;
};

// The library's own header check then refuses a hostile data window or tile size before it
// allocates the tables sized from them. Its bound lies far above ImageDecodeLimit, so that a
// picture merely too large still reaches our own check and its error; the tables it admits stay
// a few megabytes.
void limitHeaderSizes() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int side = static_cast<int>(ImageDecodeLimit::maximumSide * 64);
        Imf::Header::setMaxImageSize(side, side);
        Imf::Header::setMaxTileSize(side, side);
    });
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t position) {
    return std::uint32_t{bytes[position]} | std::uint32_t{bytes[position + 1]} << 8 |
           std::uint32_t{bytes[position + 2]} << 16 | std::uint32_t{bytes[position + 3]} << 24;
}

// The library takes each attribute's size, and a multi-part file's chunk count, from the header
// and allocates that much before it reads; a few bytes claiming gigabytes would cost gigabytes.
// So the headers are walked here first and refused when anything they declare lies beyond the
// bytes at hand.
class HeaderWalk {
public:
    explicit HeaderWalk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool fitsTheBytes() noexcept {
        if (bytes_.size() < 8) {
            return false;
        }
        constexpr std::uint32_t multiPartFlag = 0x1000;
        const bool multiPart = (littleEndian32(bytes_, 4) & multiPartFlag) != 0;
        position_ = 8;
        // Each header ends in a zero byte of its own, so every round moves on.
        while (true) {
            if (!headerFits()) {
                return false;
            }
            if (!multiPart) {
                return true;
            }
            // The parts' headers end with an empty one.
            if (position_ >= bytes_.size()) {
                return false;
            }
            if (bytes_[position_] == 0) {
                return true;
            }
        }
    }

private:
    // Names and type names are at most 255 characters even in files with long names.
    std::optional<std::string_view> text() {
        const std::size_t limit = std::min(bytes_.size(), position_ + 256);
        for (std::size_t end = position_; end < limit; ++end) {
            if (bytes_[end] == 0) {
                const std::string_view value(reinterpret_cast<const char*>(bytes_.data()) + position_,
                                             end - position_);
                position_ = end + 1;
                return value;
            }
        }
        return std::nullopt;
    }

    bool headerFits() {
        while (true) {
            const auto name = text();
            if (!name) {
                return false;
            }
            if (name->empty()) {
                return true;
            }
            const auto type = text();
            if (!type || type->empty() || bytes_.size() - position_ < 4) {
                return false;
            }
            const auto size = static_cast<std::int32_t>(littleEndian32(bytes_, position_));
            position_ += 4;
            if (size < 0 || static_cast<std::size_t>(size) > bytes_.size() - position_) {
                return false;
            }
            if (*name == "chunkCount" && *type == "int" && size == 4) {
                // One 8-byte offset per chunk, all inside the file.
                const auto chunks = static_cast<std::int32_t>(littleEndian32(bytes_, position_));
                if (chunks < 0 || static_cast<std::size_t>(chunks) > bytes_.size() / 8) {
                    return false;
                }
            }
            position_ += static_cast<std::size_t>(size);
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct DataWindow {
    std::int64_t width;
    std::int64_t height;
};

DataWindow admittedWindow(const Imath::Box2i& window, const std::filesystem::path& path) {
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width < 1 || height < 1) {
        throw MediaIOError::imageMetadataFailed(path);
    }
    if (!ImageDecodeLimit::admits(width, height)) {
        throw MediaIOError::imageTooLarge(path, width, height);
    }
    return {width, height};
}

// Full-precision channels read straight as 32-bit floats; missing ones among R, G, B stay 0.
MediaFloatImage readRGBChannels(Imf::InputFile& file, const std::filesystem::path& path) {
    const Imath::Box2i& window = file.header().dataWindow();
    const DataWindow size = admittedWindow(window, path);
    std::vector<float> rgb(static_cast<std::size_t>(size.width * size.height * 3), 0.0f);
    Imf::FrameBuffer frameBuffer;
    const std::size_t pixelStride = 3 * sizeof(float);
    const std::size_t rowStride = pixelStride * static_cast<std::size_t>(size.width);
    const char* names[] = {"R", "G", "B"};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        frameBuffer.insert(names[channel], Imf::Slice::Make(Imf::FLOAT, rgb.data() + channel, window,
                                                            pixelStride, rowStride, 1, 1, 0.0));
    }
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);
    return MediaFloatImage(size.width, size.height, std::move(rgb));
}

// Luminance and luminance-chroma files have no R, G, B channels; the library's RGBA interface
// converts them.
MediaFloatImage readLuminanceChroma(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream);
    const Imath::Box2i& window = file.dataWindow();
    const DataWindow size = admittedWindow(window, path);
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(size.width * size.height));
    // The library addresses pixel (x, y) at base + x + y × width, so the base lies where pixel
    // (0, 0) of the plane would be, far outside the buffer for a distant window; Slice::Make
    // places it without our own code forming that pointer.
    const Imf::Slice placed = Imf::Slice::Make(Imf::HALF, pixels.data(), window, sizeof(Imf::Rgba),
                                               sizeof(Imf::Rgba) * static_cast<std::size_t>(size.width));
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(placed.base), 1, static_cast<std::size_t>(size.width));
    file.readPixels(window.min.y, window.max.y);
    std::vector<float> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Imf::Rgba& pixel : pixels) {
        rgb.push_back(pixel.r);
        rgb.push_back(pixel.g);
        rgb.push_back(pixel.b);
    }
    return MediaFloatImage(size.width, size.height, std::move(rgb));
}

MediaFloatImage readOpenEXR(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    MemoryStream stream(bytes);
    Imf::InputFile file(stream);
    const Imf::ChannelList& channels = file.header().channels();
    const bool hasRGB = channels.findChannel("R") != nullptr || channels.findChannel("G") != nullptr ||
                        channels.findChannel("B") != nullptr;
    if (hasRGB) {
        return readRGBChannels(file, path);
    }
    return readLuminanceChroma(bytes, path);
}

}  // namespace

bool OpenEXRImageDecoder::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= signatureBytes && bytes[0] == 0x76 && bytes[1] == 0x2F && bytes[2] == 0x31 &&
           bytes[3] == 0x01;
}

bool OpenEXRImageDecoder::headersFit(std::span<const std::uint8_t> bytes) noexcept {
    return HeaderWalk(bytes).fitsTheBytes();
}

MediaFloatImage OpenEXRImageDecoder::decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors) {
    if (!hasSignature(bytes) || !headersFit(bytes)) {
        throw MediaIOError::imageMetadataFailed(nameForErrors);
    }
    limitHeaderSizes();
    try {
        return readOpenEXR(bytes, nameForErrors);
    } catch (const MediaIOError&) {
        throw;
    } catch (const std::exception&) {
        throw MediaIOError::imageMetadataFailed(nameForErrors);
    }
}

}  // namespace zandrel
