#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <optional>
#include <tuple>

#include "ImageTestSupport.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

// Pillow writes the stored layouts a user may hand in, and its own reading of some of them.
constexpr const char* makeImages = R"(
import struct, sys, zlib
from PIL import Image
folder = sys.argv[1]
def save(image, name, **options):
    image.save(f"{folder}/{name}", **options)

rgba = Image.frombytes("RGBA", (3, 2), bytes([10, 20, 30, 1, 200, 100, 50, 2, 0, 0, 0, 0,
                                              255, 255, 255, 255, 1, 2, 3, 128, 90, 80, 70, 254]))
save(rgba, "rgba.png")
save(rgba, "lossless.webp", lossless=True, exact=True)
lossy = Image.frombytes("RGB", (19, 11), bytes((i * 37) % 256 for i in range(19 * 11 * 3)))
save(lossy, "lossy.webp", quality=70)
open(f"{folder}/lossy.webp.rgba", "wb").write(Image.open(f"{folder}/lossy.webp").convert("RGBA").tobytes())

palette = Image.new("P", (4, 1))
palette.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255])
palette.putdata([0, 1, 2, 1])
save(palette, "palette.png", transparency=1)
save(Image.frombytes("L", (2, 1), bytes([7, 250])), "gray.png")
save(Image.frombytes("LA", (2, 1), bytes([7, 100, 250, 0])), "grayalpha.png")
save(Image.frombytes("I;16", (2, 1), struct.pack("<2H", 3 * 257, 200 * 257)), "gray16.png")

# Orientation 6 asks viewers to turn the picture 90 degrees clockwise; its top-left corner is
# marked, so that any turn or mirror moves the mark. Pillow's plain reading keeps the stored rows.
exif = Image.Exif()
exif[0x0112] = 6
marked = Image.new("RGB", (32, 16), (9, 9, 9))
marked.paste((250, 10, 10), (0, 0, 8, 8))
save(marked, "rotated.jpg", exif=exif, quality=95)
open(f"{folder}/rotated.jpg.rgb", "wb").write(Image.open(f"{folder}/rotated.jpg").convert("RGB").tobytes())

save(Image.new("RGB", (8, 6), (255, 0, 0)), "pages.tif", save_all=True,
     append_images=[Image.new("RGB", (4, 4), (0, 0, 255))], compression="tiff_lzw")
save(Image.frombytes("L", (2, 1), bytes([7, 250])), "gray.tif")

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", 20000, 1, 8, 6, 0, 0, 0)
open(f"{folder}/huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                                        chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))

# 16-bit samples on either side of the rounding boundaries of v / 257 (n + 0.498 and n + 0.502).
# Pillow writes them as gray; it writes no 16-bit colour PNG, so that one is spelled out here with
# each sample in R, G, B and A.
samples = [128, 129, 25828, 25829, 65406, 65407]
save(Image.frombytes("I;16", (6, 1), struct.pack("<6H", *samples)), "edge16gray.png")
header = struct.pack(">IIBBBBB", 6, 1, 16, 6, 0, 0, 0)
rows = b"\0" + b"".join(struct.pack(">4H", v, v, v, v) for v in samples)
open(f"{folder}/edge16rgba.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                                              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
# Pillow reads the gray samples exactly; its point transform v / 257 + 0.5, truncated, gives the
# nearest byte. (Its own 8-bit reading of colour would keep only the high byte.)
gray = Image.open(f"{folder}/edge16gray.png")
assert list(gray.getdata()) == samples
open(f"{folder}/edge16.expected", "wb").write(gray.point(lambda v: v / 257 + 0.5).convert("L").tobytes())
)";

class PlatformMediaImageIOTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_.emplace();
        runPillowScript(makeImages, {folder_->path().string()});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::filesystem::path fixture(const std::string& name) { return folder_->path() / name; }

    // Writes the premultiplied layout the platform draws through: RGB with associated alpha.
    static std::filesystem::path premultipliedTIFF() {
        const auto path = fixture("premultiplied.tif");
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(tiff, nullptr);
        const std::uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
        std::uint8_t row[] = {64, 32, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};
        EXPECT_EQ(TIFFWriteScanline(tiff, row, 0, 0), 1);
        TIFFClose(tiff);
        return path;
    }

    // A 1 x 2 RGB picture whose stored first row is red and second blue.
    static std::filesystem::path orientedTIFF(std::uint16_t orientation) {
        const auto path = fixture("oriented" + std::to_string(orientation) + ".tif");
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
        std::uint8_t red[] = {255, 0, 0};
        std::uint8_t blue[] = {0, 0, 255};
        EXPECT_EQ(TIFFWriteScanline(tiff, red, 0, 0), 1);
        EXPECT_EQ(TIFFWriteScanline(tiff, blue, 1, 0), 1);
        TIFFClose(tiff);
        return path;
    }

private:
    static inline std::optional<TemporaryFolder> folder_;
};

TEST_F(PlatformMediaImageIOTests, StraightAlphaSurvivesExactly) {
    const MediaImage expected(3, 2, {10,  20,  30,  1,   200, 100, 50, 2,   0,  0,  0,  0,
                                     255, 255, 255, 255, 1,   2,   3,  128, 90, 80, 70, 254});
    EXPECT_EQ(PlatformMediaImageIO::decode(fixture("rgba.png")), expected);
    EXPECT_EQ(PlatformMediaImageIO::decode(fixture("lossless.webp")), expected);
    const std::string lossy = fileContents(fixture("lossy.webp"));
    const MediaImage decoded = PlatformMediaImageIO::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(lossy.data()), lossy.size()));
    EXPECT_TRUE(std::string(decoded.rgba8().begin(), decoded.rgba8().end()) ==
                fileContents(fixture("lossy.webp.rgba")));
}

TEST_F(PlatformMediaImageIOTests, OtherLayoutsBecomeStraightRGBA) {
    struct Case {
        const char* name;
        MediaImage expected;
    };
    const Case cases[] = {
        {"palette.png", MediaImage(4, 1, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 0, 0})},
        {"gray.png", MediaImage(2, 1, {7, 7, 7, 255, 250, 250, 250, 255})},
        {"grayalpha.png", MediaImage(2, 1, {7, 7, 7, 100, 250, 250, 250, 0})},
        {"gray16.png", MediaImage(2, 1, {3, 3, 3, 255, 200, 200, 200, 255})},
        {"gray.tif", MediaImage(2, 1, {7, 7, 7, 255, 250, 250, 250, 255})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformMediaImageIO::decode(fixture(c.name)), c.expected) << c.name;
    }
    EXPECT_EQ(PlatformMediaImageIO::decode(premultipliedTIFF()),
              MediaImage(3, 1, {128, 64, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

TEST_F(PlatformMediaImageIOTests, MultiPageTIFFGivesItsFirstPage) {
    const MediaImage first = PlatformMediaImageIO::decode(fixture("pages.tif"));
    EXPECT_EQ(first.width(), 8);
    EXPECT_EQ(first.height(), 6);
    EXPECT_EQ(pixelAt(first, 7, 5), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST_F(PlatformMediaImageIOTests, TIFFRowsStayInStoredOrder) {
    for (const std::uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT, ORIENTATION_LEFTTOP}) {
        const MediaImage image = PlatformMediaImageIO::decode(orientedTIFF(orientation));
        ASSERT_EQ(image.height(), 2);
        EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<std::uint8_t>{255, 0, 0, 255})) << orientation;
        EXPECT_EQ(pixelAt(image, 0, 1), (std::vector<std::uint8_t>{0, 0, 255, 255})) << orientation;
    }
}

TEST_F(PlatformMediaImageIOTests, SizeReadsTheStoredHeader) {
    struct Case {
        const char* name;
        MediaImageSize size;
    };
    for (const Case& c : {Case{"rotated.jpg", {32, 16}}, Case{"pages.tif", {8, 6}},
                          Case{"lossy.webp", {19, 11}}, Case{"huge.png", {20000, 1}}}) {
        EXPECT_EQ(MediaImageIO::size(fixture(c.name)), c.size) << c.name;
    }
}

TEST_F(PlatformMediaImageIOTests, EXIFOrientationIsNotApplied) {
    const MediaImage image = PlatformMediaImageIO::decode(fixture("rotated.jpg"));
    ASSERT_EQ(image.width(), 32);
    ASSERT_EQ(image.height(), 16);
    EXPECT_TRUE(rgbBytes(image) == fileContents(fixture("rotated.jpg.rgb")));
    // The mark stays top left; turned as the tag asks it would be top right, turned the other way
    // bottom left, mirrored or turned halfway elsewhere again.
    for (const auto& [x, y, marked] : {std::tuple{1, 1, true}, std::tuple{30, 1, false},
                                       std::tuple{1, 14, false}, std::tuple{30, 14, false}}) {
        EXPECT_EQ(pixelAt(image, x, y)[0] > 200, marked) << x << "," << y;
    }
}

TEST_F(PlatformMediaImageIOTests, SixteenBitSamplesBecomeTheNearestByteOnEitherSideOfAHalf) {
    const std::string expected = fileContents(fixture("edge16.expected"));
    ASSERT_EQ(expected, std::string({0, 1, 100, 101, static_cast<char>(254), static_cast<char>(255)}));
    const MediaImage gray = PlatformMediaImageIO::decode(fixture("edge16gray.png"));
    const MediaImage rgba = PlatformMediaImageIO::decode(fixture("edge16rgba.png"));
    for (std::int64_t x = 0; x < 6; ++x) {
        const auto value = static_cast<std::uint8_t>(expected[static_cast<std::size_t>(x)]);
        EXPECT_EQ(pixelAt(gray, x, 0), (std::vector<std::uint8_t>{value, value, value, 255})) << x;
        EXPECT_EQ(pixelAt(rgba, x, 0), (std::vector<std::uint8_t>{value, value, value, value})) << x;
    }
}

TEST_F(PlatformMediaImageIOTests, FailuresNameTheirFile) {
    const auto text = fixture("notes.png");
    std::ofstream(text) << "not a picture";
    const auto missing = fixture("missing.png");
    EXPECT_EQ(mediaErrorOf([&] { PlatformMediaImageIO::decode(text); }),
              MediaIOError::imageDecodeFailed(text));
    EXPECT_EQ(mediaErrorOf([&] { PlatformMediaImageIO::decode(missing); }),
              MediaIOError::imageDecodeFailed(missing));
    EXPECT_EQ(mediaErrorOf([&] { PlatformMediaImageIO::size(text); }),
              MediaIOError::imageMetadataFailed(text));
    EXPECT_EQ(mediaErrorOf([&] { PlatformMediaImageIO::size(missing); }),
              MediaIOError::imageMetadataFailed(missing));

    const std::vector<std::uint8_t> noise = randomBytes(64, 3);
    const MediaIOError memory = mediaErrorOf([&] { MediaImageIO::decode(noise); });
    EXPECT_EQ(memory.errorCase(), MediaIOError::Case::unsupportedPlatform);
    EXPECT_STREQ(memory.what(), "Failed to decode in-memory image data.");

    EXPECT_EQ(mediaErrorOf([&] { PlatformMediaImageIO::decode(fixture("huge.png")); }),
              MediaIOError::imageTooLarge(fixture("huge.png"), 20000, 1));
}

TEST_F(PlatformMediaImageIOTests, WrittenPNGIsValidAndLossless) {
    const TemporaryFolder output;
    const MediaImage image = randomImage(37, 23, 9);
    const auto path = output.path() / "new" / "nested" / "image.png";
    MediaImageIO::writePNG(image, path);
    EXPECT_EQ(MediaImageIO::decode(path), image);
    EXPECT_EQ(MediaImageIO::pngData(image), fileContents(path));
    const auto check = runChecker("pngcheck", {"-q", path.string()});
    EXPECT_EQ(check.terminationStatus, 0) << check.standardOutput.text;

    const MediaImage replacement = randomImage(2, 2, 10);
    MediaImageIO::writePNG(replacement, path);
    EXPECT_EQ(MediaImageIO::decode(path), replacement);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "no temporary file is left beside the target";
}

TEST_F(PlatformMediaImageIOTests, FailedWritesLeaveExistingFilesAlone) {
    const TemporaryFolder output;
    const auto regularFile = output.path() / "file";
    std::ofstream(regularFile) << "keep";
    EXPECT_THROW(MediaImageIO::writePNG(randomImage(1, 1, 1), regularFile / "inside.png"),
                 std::filesystem::filesystem_error);

    // A folder in the way cannot be replaced; it and its content stay.
    const auto folderTarget = output.path() / "taken.png";
    std::filesystem::create_directory(folderTarget);
    std::ofstream(folderTarget / "content") << "keep";
    EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::writePNG(randomImage(1, 1, 1), folderTarget); }),
              MediaIOError::imageEncodeFailed(folderTarget));
    EXPECT_EQ(fileContents(folderTarget / "content"), "keep");
    EXPECT_EQ(fileContents(regularFile), "keep");
}

}  // namespace
}  // namespace zandrel
