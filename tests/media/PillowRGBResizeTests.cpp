#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "ImageTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"
#include "media/PillowRGBResize.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Table = std::vector<PillowRGBResize::Coefficients>;

TEST(PillowRGBResizeTests, CoefficientTablesMatchTheFixedPointFilter) {
    EXPECT_EQ(PillowRGBResize::coefficients(4, 2),
              (Table{{0, {1923834, 1923834, 502623, -155987}}, {0, {-155987, 502623, 1923834, 1923834}}}));
    EXPECT_EQ(PillowRGBResize::coefficients(2, 4), (Table{{0, {4564390, -370086}},
                                                          {0, {3325484, 868820}},
                                                          {0, {868820, 3325484}},
                                                          {0, {-370086, 4564390}}}));
    EXPECT_EQ(PillowRGBResize::coefficients(1, 5), Table(5, {0, {4194304}}));
    EXPECT_TRUE(PillowRGBResize::coefficients(7, 0).empty());
}

TEST(PillowRGBResizeTests, DownscaleWindowsStayInsideTheSource) {
    const Table table = PillowRGBResize::coefficients(4032, 448);
    ASSERT_EQ(table.size(), 448u);
    for (const auto& coefficients : table) {
        EXPECT_GE(coefficients.start, 0);
        EXPECT_LE(coefficients.start + static_cast<std::int64_t>(coefficients.weights.size()), 4032);
        const std::int64_t sum =
            std::accumulate(coefficients.weights.begin(), coefficients.weights.end(), std::int64_t{0});
        EXPECT_NEAR(sum, 4194304, static_cast<std::int64_t>(coefficients.weights.size()));
    }
}

TEST(PillowRGBResizeTests, SameSizeReturnsTheInputAndOtherSizesAreOpaque) {
    const MediaImage translucent(2, 1, {10, 20, 30, 40, 50, 60, 70, 80});
    EXPECT_EQ(MediaImageIO::bicubicResizedRGB(translucent, 2, 1), translucent);

    const MediaImage uniform(3, 5, [] {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 15; ++i) {
            bytes.insert(bytes.end(), {200, 17, 90, 3});
        }
        return bytes;
    }());
    for (const auto& [width, height] : {std::pair{7, 2}, {3, 9}, {1, 1}, {2, 5}}) {
        const MediaImage resized = MediaImageIO::bicubicResizedRGB(uniform, width, height);
        ASSERT_EQ(resized.width(), width);
        ASSERT_EQ(resized.height(), height);
        for (std::int64_t index = 0; index < width * height; ++index) {
            EXPECT_EQ(pixelAt(resized, index % width, index / width),
                      (std::vector<std::uint8_t>{200, 17, 90, 255}));
        }
    }
}

TEST(PillowRGBResizeTests, OneColumnRepeatsExactlyAndStripesStayInRange) {
    const MediaImage column = randomImage(1, 6, 7);
    const MediaImage wide = MediaImageIO::bicubicResizedRGB(column, 9, 6);
    for (std::int64_t y = 0; y < 6; ++y) {
        for (std::int64_t x = 0; x < 9; ++x) {
            auto expected = pixelAt(column, 0, y);
            expected[3] = 255;
            EXPECT_EQ(pixelAt(wide, x, y), expected);
        }
    }

    std::vector<std::uint8_t> stripes;
    for (int x = 0; x < 16; ++x) {
        const std::uint8_t value = x % 2 == 0 ? 0 : 255;
        stripes.insert(stripes.end(), {value, value, value, 255});
    }
    // Overshoot of the negative lobes must clamp, not wrap around.
    const MediaImage resized = MediaImageIO::bicubicResizedRGB(MediaImage(16, 1, stripes), 37, 1);
    const auto alpha = alphaBytes(resized);
    EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; }));
    const std::string rgb = rgbBytes(resized);
    EXPECT_NE(rgb.find('\0'), std::string::npos);
    EXPECT_NE(rgb.find('\xff'), std::string::npos);
}

TEST(PillowRGBResizeTests, RefusesNonPositiveTargets) {
    const MediaImage image = randomImage(3, 2, 1);
    try {
        MediaImageIO::bicubicResizedRGB(image, 0, 2);
        FAIL();
    } catch (const MediaIOError& error) {
        EXPECT_EQ(error, MediaIOError::invalidImageDimensions(0, 2));
    }
}

// The reference: Pillow's own bicubic resize of the same RGB bytes.
TEST(PillowRGBResizeTests, MatchesPillowByteForByte) {
    struct Case {
        std::int64_t width, height, targetWidth, targetHeight;
    };
    const Case cases[] = {
        {301, 217, 37, 23},     // strong downscale on both axes
        {17, 13, 64, 50},       // upscale on both axes
        {100, 40, 30, 90},      // down along x, up along y
        {50, 30, 20, 30},       // horizontal pass only
        {50, 30, 50, 71},       // vertical pass only
        {1, 1, 5, 3},           // a single pixel
        {1024, 768, 448, 448},  // a photo-like reduction to an encoder size
        {449, 447, 448, 448},   // almost the same size
    };
    const TemporaryFolder folder;
    std::vector<std::string> arguments;
    std::vector<MediaImage> expectedFrom;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const MediaImage source = randomImage(c.width, c.height, static_cast<std::uint32_t>(index + 11));
        const auto input = folder.path() / ("in" + std::to_string(index) + ".rgb");
        std::ofstream(input, std::ios::binary) << rgbBytes(source);
        for (const auto value : {c.width, c.height, c.targetWidth, c.targetHeight}) {
            arguments.push_back(std::to_string(value));
        }
        arguments.push_back(input.string());
        expectedFrom.push_back(source);
    }
    runPillowScript(R"(
import sys
from PIL import Image
args = sys.argv[1:]
for i in range(0, len(args), 5):
    w, h, tw, th = map(int, args[i:i + 4])
    path = args[i + 4]
    image = Image.frombytes("RGB", (w, h), open(path, "rb").read())
    open(path + ".out", "wb").write(image.resize((tw, th), Image.BICUBIC).tobytes())
)",
                    arguments);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const MediaImage resized =
            MediaImageIO::bicubicResizedRGB(expectedFrom[index], c.targetWidth, c.targetHeight);
        const std::string pillow = fileContents(folder.path() / ("in" + std::to_string(index) + ".rgb.out"));
        EXPECT_TRUE(rgbBytes(resized) == pillow)
            << c.width << "x" << c.height << " -> " << c.targetWidth << "x" << c.targetHeight;
    }
}

}  // namespace
}  // namespace zandrel
