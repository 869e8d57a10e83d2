#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "ImageTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"
#include "media/ZandrelJPEG.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

// Pillow writes each JPEG variant and its own decoding of it (RGB, or the raw CMYK values).
constexpr const char* makeJPEGs = R"(
import random, sys
from PIL import Image
folder = sys.argv[1]
random.seed(7)
def picture(mode, size):
    w, h = size
    bands = len(mode)
    data = bytes((x * 7 + y * 3 + 50 * b + random.randrange(40)) % 256
                 for y in range(h) for x in range(w) for b in range(bands))
    return Image.frombytes(mode, size, data)
variants = {
    "rgb444": (picture("RGB", (67, 45)), dict(quality=90, subsampling=0)),
    "rgb422": (picture("RGB", (40, 31)), dict(quality=75, subsampling=1)),
    "rgb420": (picture("RGB", (33, 17)), dict(quality=60, subsampling=2)),
    "progressive": (picture("RGB", (129, 65)), dict(quality=85, subsampling=2, progressive=True)),
    "gray": (picture("L", (23, 19)), dict(quality=80)),
    "cmyk": (picture("CMYK", (21, 13)), dict(quality=95)),
}
for name, (image, options) in variants.items():
    path = f"{folder}/{name}.jpg"
    image.save(path, "JPEG", **options)
    decoded = Image.open(path)
    if decoded.mode == "CMYK":
        open(f"{folder}/{name}.cmyk", "wb").write(decoded.tobytes())
    else:
        open(f"{folder}/{name}.rgb", "wb").write(decoded.convert("RGB").tobytes())
picture("RGB", (5, 4)).save(f"{folder}/plain.png")

# Solid 8 x 8 blocks survive quality 100 exactly. Their stored (inverted) values put c * k / 255
# just below or just above a half: 254 * 128 -> 127.498, 1 * 128 -> 0.502, 253 * 64 -> 63.498,
# 2 * 64 -> 0.502, 255 * 64 -> 64.0, 127 * 1 -> 0.498, 128 * 1 -> 0.502.
stored = [(254, 1, 0, 128), (253, 2, 255, 64), (127, 128, 0, 1)]
edge = Image.new("CMYK", (8 * len(stored), 8))
for index, block in enumerate(stored):
    edge.paste(tuple(255 - value for value in block), (8 * index, 0, 8 * index + 8, 8))
edge.save(f"{folder}/cmykedge.jpg", "JPEG", quality=100)
decoded = Image.open(f"{folder}/cmykedge.jpg")
assert decoded.tobytes() == edge.tobytes(), "the blocks did not survive the encoding exactly"
open(f"{folder}/cmykedge.rgb", "wb").write(decoded.convert("RGB").tobytes())
)";

class PillowJPEGDecoderTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_.emplace();
        runPillowScript(makeJPEGs, {folder_->path().string()});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::filesystem::path fixture(const std::string& name) { return folder_->path() / name; }

    // A copy of a Pillow JPEG with one byte of its frame header changed.
    static std::filesystem::path patchedFrameHeader(const std::string& name, std::size_t offset,
                                                    std::initializer_list<std::uint8_t> bytes) {
        std::string data = fileContents(fixture("rgb420.jpg"));
        const std::size_t marker = data.find("\xFF\xC0");
        EXPECT_NE(marker, std::string::npos);
        std::size_t position = marker + offset;
        for (const std::uint8_t value : bytes) {
            data[position++] = static_cast<char>(value);
        }
        const auto path = fixture(name);
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    static MediaIOError decodeError(const std::filesystem::path& path) {
        try {
            MediaImageIO::decodeWithPillowJPEG(path);
        } catch (const MediaIOError& error) {
            return error;
        }
        ADD_FAILURE() << "decoded " << path;
        return MediaIOError::videoOperationFailed("none");
    }

private:
    static inline std::optional<TemporaryFolder> folder_;
};

TEST_F(PillowJPEGDecoderTests, MatchesPillowByteForByte) {
    for (const char* name : {"rgb444", "rgb422", "rgb420", "progressive", "gray"}) {
        const MediaImage image = MediaImageIO::decodeWithPillowJPEG(fixture(std::string(name) + ".jpg"));
        EXPECT_TRUE(rgbBytes(image) == fileContents(fixture(std::string(name) + ".rgb"))) << name;
        const auto alpha = alphaBytes(image);
        EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; })) << name;
    }
}

TEST_F(PillowJPEGDecoderTests, GrayscaleGivesEqualChannels) {
    const MediaImage image = MediaImageIO::decodeWithPillowJPEG(fixture("gray.jpg"));
    const auto pixels = image.rgba8();
    for (std::size_t index = 0; index < pixels.size(); index += 4) {
        ASSERT_EQ(pixels[index], pixels[index + 1]);
        ASSERT_EQ(pixels[index], pixels[index + 2]);
    }
}

TEST_F(PillowJPEGDecoderTests, CMYKUsesTheFixedFormula) {
    const MediaImage image = MediaImageIO::decodeWithPillowJPEG(fixture("cmyk.jpg"));
    // Pillow reports ink values; the file, written with Adobe conventions, stores them inverted,
    // and those stored values are what the formula reads.
    const std::string ink = fileContents(fixture("cmyk.cmyk"));
    ASSERT_EQ(ink.size(), image.rgba8().size());
    for (std::size_t index = 0; index < ink.size(); index += 4) {
        const unsigned k = 255 - static_cast<std::uint8_t>(ink[index + 3]);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const unsigned stored = 255 - static_cast<std::uint8_t>(ink[index + channel]);
            ASSERT_EQ(image.rgba8()[index + channel], (stored * k + 127) / 255) << index;
        }
        ASSERT_EQ(image.rgba8()[index + 3], 255);
    }
}

TEST_F(PillowJPEGDecoderTests, CMYKRoundsAsPillowOnEitherSideOfAHalf) {
    const MediaImage image = MediaImageIO::decodeWithPillowJPEG(fixture("cmykedge.jpg"));
    ASSERT_EQ(image.width(), 24);
    EXPECT_TRUE(rgbBytes(image) == fileContents(fixture("cmykedge.rgb")));
    EXPECT_EQ(pixelAt(image, 3, 3), (std::vector<std::uint8_t>{127, 1, 0, 255}));
}

TEST_F(PillowJPEGDecoderTests, BrokenJPEGsFailWithoutFallingBack) {
    const std::string whole = fileContents(fixture("rgb420.jpg"));
    const auto truncated = fixture("truncated.jpg");
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(decodeError(truncated), MediaIOError::imageDecodeFailed(truncated));

    const auto twelveBit = patchedFrameHeader("twelve.jpg", 4, {12});
    EXPECT_EQ(decodeError(twelveBit), MediaIOError::imageDecodeFailed(twelveBit));

    // 20000 x 20000 in the frame header: refused before any pixel memory is taken.
    const auto huge = patchedFrameHeader("huge.jpg", 5, {0x4E, 0x20, 0x4E, 0x20});
    EXPECT_EQ(decodeError(huge), MediaIOError::imageTooLarge(huge, 20000, 20000));
}

TEST_F(PillowJPEGDecoderTests, OtherFilesGoToThePlatformDecoder) {
    const MediaImage png = MediaImageIO::decodeWithPillowJPEG(fixture("plain.png"));
    EXPECT_EQ(png.width(), 5);
    EXPECT_EQ(png.height(), 4);

    const auto oneByte = fixture("one.jpg");
    std::ofstream(oneByte, std::ios::binary) << '\xFF';
    EXPECT_EQ(decodeError(oneByte), MediaIOError::imageDecodeFailed(oneByte));

    EXPECT_EQ(decodeError(fixture("missing.jpg")), MediaIOError::imageDecodeFailed(fixture("missing.jpg")));
}

TEST_F(PillowJPEGDecoderTests, ShimReportsStatusesAndReleasesCleanly) {
    zandrel_jpeg_image image{};
    const std::uint8_t one[] = {0xFF};
    EXPECT_EQ(zandrel_jpeg_decode(one, 1, &image), zandrel_jpeg_invalid_input);
    EXPECT_EQ(image.pixels, nullptr);

    const std::string data = fileContents(fixture("rgb444.jpg"));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    ASSERT_EQ(zandrel_jpeg_decode(bytes, data.size(), &image), zandrel_jpeg_decoded);
    EXPECT_EQ(image.width, 67u);
    EXPECT_EQ(image.height, 45u);
    EXPECT_EQ(image.length, 67u * 45u * 4u);
    zandrel_jpeg_release(&image);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.length, 0u);
    zandrel_jpeg_release(&image);
}

}  // namespace
}  // namespace zandrel
