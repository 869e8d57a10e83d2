#include <gtest/gtest.h>

#include <limits>

#include "ImageTestSupport.hpp"
#include "media/ImageDecodeLimit.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"

namespace zandrel {
namespace {

// Pixel (x, y) of a w-wide picture carries its own coordinates: red x, green y, blue 7, alpha 9.
MediaImage coordinateImage(std::int64_t width, std::int64_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 9});
        }
    }
    return MediaImage(width, height, std::move(bytes));
}

TEST(MediaImageIOTests, NearestResizePicksCentredSourcePixels) {
    const MediaImage resized = MediaImageIO::resized(coordinateImage(4, 2), 2, 1);
    EXPECT_EQ(pixelAt(resized, 0, 0), (std::vector<std::uint8_t>{1, 1, 7, 9}));
    EXPECT_EQ(pixelAt(resized, 1, 0), (std::vector<std::uint8_t>{3, 1, 7, 9}));

    const MediaImage enlarged = MediaImageIO::resized(coordinateImage(2, 1), 5, 2);
    const std::vector<std::uint8_t> columns = {0, 0, 1, 1, 1};
    for (std::int64_t x = 0; x < 5; ++x) {
        EXPECT_EQ(pixelAt(enlarged, x, 1)[0], columns[static_cast<std::size_t>(x)]);
    }

    const MediaImage image = randomImage(3, 3, 5);
    EXPECT_EQ(MediaImageIO::resized(image, 3, 3), image);
    EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::resized(image, 0, 3); }),
              MediaIOError::invalidImageDimensions(0, 3));
}

TEST(MediaImageIOTests, CenterCropCoversThenCutsTheMiddle) {
    const MediaImage cropped = MediaImageIO::centerCropped(coordinateImage(250, 200), 100, 100);
    ASSERT_EQ(cropped.width(), 100);
    // 250 x 200 covers at 125 x 100; the window starts at column 12, i.e. source column 25.
    EXPECT_EQ(pixelAt(cropped, 0, 0), (std::vector<std::uint8_t>{25, 1, 7, 9}));
    EXPECT_EQ(pixelAt(cropped, 99, 99), (std::vector<std::uint8_t>{223, 199, 7, 9}));
    EXPECT_EQ(mediaErrorOf([] { MediaImageIO::centerCropped(coordinateImage(2, 2), 3, -1); }),
              MediaIOError::invalidImageDimensions(3, -1));
}

// Sizes a caller may pass that are no picture: negative, beyond the decoders' limit, or whose
// byte count overflows.
struct RefusedTarget {
    std::int64_t width;
    std::int64_t height;
};
const RefusedTarget refusedTargets[] = {{-1, 6},
                                        {6, -1},
                                        {ImageDecodeLimit::maximumSide + 1, 1},
                                        {std::numeric_limits<std::int64_t>::max(), 2},
                                        {std::int64_t{1} << 32, std::int64_t{1} << 32}};

TEST(MediaImageIOTests, TargetsThatAreNoPictureAreTheCallersError) {
    const MediaImage image = coordinateImage(4, 3);
    for (const auto& [width, height] : refusedTargets) {
        const MediaIOError expected = MediaIOError::invalidImageDimensions(width, height);
        EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::resized(image, width, height); }), expected);
        EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::centerCropped(image, width, height); }), expected);
        EXPECT_EQ(mediaErrorOf(
                      [&] { MediaImageIO::bilinearCenterCroppedRGBCHWFloat(image, width, height, false); }),
                  expected);
        EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::bicubicResizedRGB(image, width, height); }), expected);
    }
}

TEST(MediaImageIOTests, CompositeOnWhiteBlendsByAlpha) {
    const MediaImage composed = MediaImageIO::compositeOnWhite(
        MediaImage(3, 1, {200, 100, 0, 0, 200, 100, 0, 128, 200, 100, 0, 255}));
    EXPECT_EQ(pixelAt(composed, 0, 0), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(composed, 1, 0), (std::vector<std::uint8_t>{227, 177, 127, 255}));
    EXPECT_EQ(pixelAt(composed, 2, 0), (std::vector<std::uint8_t>{200, 100, 0, 255}));
}

TEST(MediaImageIOTests, PlanarFloatsKeepTheirOwnRounding) {
    const MediaImage image(2, 1, {0, 128, 255, 1, 3, 3, 3, 1});
    EXPECT_EQ(MediaImageIO::rgbCHWFloat(image, false),
              (std::vector<float>{0.0f, 3 / 255.0f, 128 / 255.0f, 3 / 255.0f, 1.0f, 3 / 255.0f}));
    const std::vector<float> signed_ = MediaImageIO::rgbCHWFloat(image, true);
    EXPECT_EQ(signed_[0], -1.0f);
    EXPECT_EQ(signed_[2], 0.003921628f);
    EXPECT_EQ(signed_[4], 1.0f);

    const float factor = 1.0f / 255.0f;
    const std::vector<float> rescaled = MediaImageIO::rescaledRGBCHWFloat(image, factor, false);
    EXPECT_EQ(rescaled[1], factor * 3.0f);
    EXPECT_NE(rescaled[1], MediaImageIO::rgbCHWFloat(image, false)[1]) << "byte 3 differs in the last bit";
    EXPECT_EQ(MediaImageIO::rescaledRGBCHWFloat(image, factor, true)[4], (factor * 255.0f - 0.5f) * 2.0f);
}

TEST(MediaImageIOTests, BilinearCropOfOnePixelRepeatsIt) {
    const std::vector<float> planes =
        MediaImageIO::bilinearCenterCroppedRGBCHWFloat(MediaImage(1, 1, {51, 102, 255, 0}), 3, 2, false);
    ASSERT_EQ(planes.size(), 18u);
    for (std::size_t index = 0; index < 6; ++index) {
        EXPECT_EQ(planes[index], 51 / 255.0f);
        EXPECT_EQ(planes[6 + index], 102 / 255.0f);
        EXPECT_EQ(planes[12 + index], 1.0f);
    }
}

TEST(MediaImageIOTests, BilinearCropSamplesBetweenSourcePixels) {
    // Covering 3 x 1 with 2 x 1 scales to 3 x 2 and samples source x = -1/6 (clamped), 0.5 and 7/6.
    const MediaImage ramp(2, 1, {0, 0, 0, 255, 100, 0, 0, 255});
    const std::vector<float> planes = MediaImageIO::bilinearCenterCroppedRGBCHWFloat(ramp, 3, 1, true);
    EXPECT_EQ(planes[0], -1.0f);
    EXPECT_EQ(planes[1], (50.0f / 255.0f + 50.0f / 255.0f) - 1.0f);
    EXPECT_EQ(planes[2], (100.0f / 255.0f + 100.0f / 255.0f) - 1.0f);
    EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::bilinearCenterCroppedRGBCHWFloat(ramp, 2, 0, false); }),
              MediaIOError::invalidImageDimensions(2, 0));
}

TEST(MediaImageIOTests, RawRGBLayoutsBecomeOpaquePictures) {
    const std::vector<std::uint8_t> planar = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(MediaImageIO::imageFromRGBCHW(planar, 2, 1), MediaImage(2, 1, {1, 3, 5, 255, 2, 4, 6, 255}));
    EXPECT_EQ(MediaImageIO::imageFromRGBHWC(planar, 2, 1), MediaImage(2, 1, {1, 2, 3, 255, 4, 5, 6, 255}));

    const std::vector<std::uint8_t> oneTooMany(7);
    EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::imageFromRGBHWC(oneTooMany, 2, 1); }),
              MediaIOError::invalidBufferSize(6, 7));
    EXPECT_EQ(mediaErrorOf([&] { MediaImageIO::imageFromRGBCHW({}, 0, 4); }),
              MediaIOError::invalidImageDimensions(0, 4));
}

TEST(MediaImageIOTests, H264RoundTripChecksItsFactorAndSkipsTinyImages) {
    const MediaImage image = randomImage(1, 100, 4);
    for (const std::int64_t crf : {52, -1}) {
        const MediaIOError error = mediaErrorOf([&] { MediaImageIO::h264RoundTrip(image, crf); });
        EXPECT_STREQ(error.what(), "Video operation failed: H.264 CRF must be in 0...51.");
    }
    EXPECT_EQ(MediaImageIO::h264RoundTrip(image, 23), image);
    const MediaImage wide = randomImage(6, 4, 5);
    EXPECT_EQ(MediaImageIO::h264RoundTrip(wide, 0), wide);
}

TEST(MediaImageIOTests, H264RoundTripGoesThroughTheEncoder) {
    std::vector<std::uint8_t> bytes;
    for (int pixel = 0; pixel < 5 * 3; ++pixel) {
        bytes.insert(bytes.end(), {120, 60, 200, 255});
    }
    const MediaImage trip = MediaImageIO::h264RoundTrip(MediaImage(5, 3, bytes), 1);
    ASSERT_EQ(trip.width(), 4);
    ASSERT_EQ(trip.height(), 2);
    const std::vector<int> expected = {120, 60, 200, 255};
    for (std::int64_t index = 0; index < 8; ++index) {
        const auto pixel = pixelAt(trip, index % 4, index / 4);
        for (std::size_t channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(pixel[channel], expected[channel], 6) << index;
        }
    }
}

}  // namespace
}  // namespace zandrel
