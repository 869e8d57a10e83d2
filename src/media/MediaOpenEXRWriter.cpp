#include "media/MediaOpenEXRWriter.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>

#include "media/MediaIOError.hpp"
#include "platform/AtomicFile.hpp"

namespace zandrel {

namespace {

constexpr std::int32_t magicNumber = 20000630;
constexpr std::int32_t formatVersion = 2;
constexpr std::int32_t halfPixelType = 1;

// The file is little-endian whatever the machine.
template <typename Integer>
void appendLittleEndian(Integer value, std::string& buffer) {
    using Unsigned = std::make_unsigned_t<Integer>;
    auto bits = static_cast<Unsigned>(value);
    for (std::size_t index = 0; index < sizeof(Integer); ++index) {
        buffer.push_back(static_cast<char>(bits & 0xFF));
        bits = static_cast<Unsigned>(bits >> 8);
    }
}

void appendFloat(float value, std::string& buffer) {
    appendLittleEndian(std::bit_cast<std::uint32_t>(value), buffer);
}

void appendAttribute(std::string_view name, std::string_view type, std::string_view value,
                     std::string& buffer) {
    MediaOpenEXRWriter::appendCString(name, buffer);
    MediaOpenEXRWriter::appendCString(type, buffer);
    appendLittleEndian(static_cast<std::int32_t>(value.size()), buffer);
    buffer.append(value);
}

std::string floatsValue(std::initializer_list<float> values) {
    std::string value;
    for (const float element : values) {
        appendFloat(element, value);
    }
    return value;
}

// One pass per channel over the interleaved values, in the channel-list order B, G, R.
std::vector<std::uint16_t> halfPlane(const MediaFloatImage& image, std::size_t channel) {
    const std::span<const float> rgb = image.rgb();
    std::vector<std::uint16_t> plane(rgb.size() / 3);
    for (std::size_t index = 0; index < plane.size(); ++index) {
        plane[index] = MediaOpenEXRWriter::halfBits(rgb[index * 3 + channel]);
    }
    return plane;
}

}  // namespace

std::uint16_t MediaOpenEXRWriter::halfBits(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude > 0x7F800000) {
        // A quiet NaN keeping the top of the payload, so it never degrades to infinity.
        return static_cast<std::uint16_t>(sign | 0x7E00 | ((magnitude >> 13) & 0x03FF));
    }
    // 65520 is the midpoint between the largest half (65504) and the next power of two; the tie
    // rounds to the even side, which is infinity.
    if (magnitude >= 0x477FF000) {
        return static_cast<std::uint16_t>(sign | 0x7C00);
    }
    if (magnitude < 0x38800000) {
        // Below the smallest normal half: scaling by 2^24 is exact, and the current rounding
        // mode (nearest, ties to even) rounds the subnormal mantissa.
        const float scaled = std::fabs(value) * 16777216.0f;
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)));
    }
    std::uint32_t rebiased = magnitude - 0x38000000;
    rebiased += 0x0FFF + ((rebiased >> 13) & 1);
    return static_cast<std::uint16_t>(sign | (rebiased >> 13));
}

void MediaOpenEXRWriter::appendCString(std::string_view text, std::string& buffer) {
    buffer.append(text);
    buffer.push_back('\0');
}

std::string MediaOpenEXRWriter::channelList(const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& name : names) {
        appendCString(name, value);
        appendLittleEndian(halfPixelType, value);
        value.append(4, '\0');  // linear flag and three reserved bytes
        appendLittleEndian(std::int32_t{1}, value);
        appendLittleEndian(std::int32_t{1}, value);
    }
    value.push_back('\0');
    return value;
}

std::string MediaOpenEXRWriter::box(const MediaFloatImage& image) {
    std::string value;
    appendLittleEndian(std::int32_t{0}, value);
    appendLittleEndian(std::int32_t{0}, value);
    appendLittleEndian(static_cast<std::int32_t>(image.width() - 1), value);
    appendLittleEndian(static_cast<std::int32_t>(image.height() - 1), value);
    return value;
}

std::string MediaOpenEXRWriter::encode(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata) {
    constexpr std::int64_t fieldLimit = std::numeric_limits<std::int32_t>::max();
    const std::int64_t width = image.width();
    const std::int64_t height = image.height();
    if (width > fieldLimit / 6 || height > fieldLimit) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
    const std::string window = box(image);
    const std::array<float, 8>& xy = metadata.chromaticities;

    std::string buffer;
    appendLittleEndian(magicNumber, buffer);
    appendLittleEndian(formatVersion, buffer);
    appendAttribute("channels", "chlist", channelList({"B", "G", "R"}), buffer);
    appendAttribute("compression", "compression", std::string(1, '\0'), buffer);
    appendAttribute("dataWindow", "box2i", window, buffer);
    appendAttribute("displayWindow", "box2i", window, buffer);
    appendAttribute("lineOrder", "lineOrder", std::string(1, '\0'), buffer);
    appendAttribute("pixelAspectRatio", "float", floatsValue({1.0f}), buffer);
    appendAttribute("screenWindowCenter", "v2f", floatsValue({0.0f, 0.0f}), buffer);
    appendAttribute("screenWindowWidth", "float", floatsValue({1.0f}), buffer);
    appendAttribute("chromaticities", "chromaticities",
                    floatsValue({xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[6], xy[7]}), buffer);
    appendAttribute("colorSpace", "string", metadata.colorSpace, buffer);
    buffer.push_back('\0');

    const auto headerSize = static_cast<std::uint64_t>(buffer.size());
    const std::uint64_t lineBlockSize = 8 + 6 * static_cast<std::uint64_t>(width);
    const std::uint64_t linesStart = headerSize + 8 * static_cast<std::uint64_t>(height);
    buffer.reserve(static_cast<std::size_t>(linesStart + lineBlockSize * static_cast<std::uint64_t>(height)));
    for (std::int64_t y = 0; y < height; ++y) {
        appendLittleEndian(linesStart + static_cast<std::uint64_t>(y) * lineBlockSize, buffer);
    }
    const std::vector<std::uint16_t> planes[] = {halfPlane(image, 2), halfPlane(image, 1),
                                                 halfPlane(image, 0)};
    const auto lineWidth = static_cast<std::size_t>(width);
    for (std::int64_t y = 0; y < height; ++y) {
        appendLittleEndian(static_cast<std::int32_t>(y), buffer);
        appendLittleEndian(static_cast<std::int32_t>(width * 6), buffer);
        for (const auto& plane : planes) {
            const std::size_t first = static_cast<std::size_t>(y) * lineWidth;
            for (std::size_t x = 0; x < lineWidth; ++x) {
                appendLittleEndian(plane[first + x], buffer);
            }
        }
    }
    return buffer;
}

void MediaOpenEXRWriter::write(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata,
                               const std::filesystem::path& path) {
    const std::string bytes = encode(image, metadata);
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    writeFileAtomically(path, bytes);
}

}  // namespace zandrel
