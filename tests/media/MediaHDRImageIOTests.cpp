#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "ImageTestSupport.hpp"
#include "media/ImageDecodeLimit.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaHDRImageIO.hpp"
#include "media/MediaHDRVideoIO.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

// Red values as given, green and blue 0.
MediaFloatImage redRow(const std::vector<float>& reds, std::int64_t height = 1) {
    std::vector<float> rgb;
    for (std::int64_t y = 0; y < height; ++y) {
        for (const float red : reds) {
            rgb.insert(rgb.end(), {red, 0.0f, 0.0f});
        }
    }
    return MediaFloatImage(static_cast<std::int64_t>(reds.size()), height, rgb);
}

std::vector<float> reds(const MediaFloatImage& image) {
    std::vector<float> values;
    for (std::size_t index = 0; index < image.rgb().size(); index += 3) {
        values.push_back(image.rgb()[index]);
    }
    return values;
}

MediaFloatImage rampImage(std::int64_t width, std::int64_t height) {
    std::vector<float> rgb;
    for (std::int64_t index = 0; index < width * height * 3; ++index) {
        rgb.push_back(static_cast<float>(index) * 0.5f - 3.0f);
    }
    return MediaFloatImage(width, height, rgb);
}

// The window of `image` of the given size at (left, top).
std::vector<float> window(const MediaFloatImage& image, std::int64_t left, std::int64_t top,
                          std::int64_t width, std::int64_t height) {
    std::vector<float> values;
    for (std::int64_t y = top; y < top + height; ++y) {
        const auto first = image.rgb().begin() + (y * image.width() + left) * 3;
        values.insert(values.end(), first, first + width * 3);
    }
    return values;
}

TEST(MediaHDRImageIOTests, RecognisesEXRByExtensionAndFolders) {
    EXPECT_TRUE(MediaHDRImageIO::isEXR("shot.EXR"));
    EXPECT_FALSE(MediaHDRImageIO::isEXR("shot.exr.png"));
    EXPECT_FALSE(MediaHDRImageIO::isEXR("frames"));

    const TemporaryFolder folder;
    EXPECT_FALSE(MediaHDRImageIO::isEXRDirectory(folder.path()));
    EXPECT_FALSE(MediaHDRImageIO::isEXRDirectory(folder.path() / "missing"));
    for (const char* name : {"f_2.exr", "f_10.exr", "f_1.exr", ".hidden.exr", "notes.txt", "F_0.EXR"}) {
        std::ofstream(folder.path() / name) << "x";
    }
    std::filesystem::create_directory(folder.path() / "sub.exr");
    const std::vector<std::filesystem::path> expected = {
        folder.path() / "F_0.EXR", folder.path() / "f_1.exr", folder.path() / "f_10.exr",
        folder.path() / "f_2.exr", folder.path() / "sub.exr"};
    EXPECT_EQ(MediaHDRImageIO::exrFrameURLs(folder.path()), expected);
    EXPECT_TRUE(MediaHDRImageIO::isEXRDirectory(folder.path()));
    EXPECT_FALSE(MediaHDRImageIO::isEXRDirectory(folder.path() / "f_1.exr"));
    EXPECT_THROW(MediaHDRImageIO::exrFrameURLs(folder.path() / "missing"), std::filesystem::filesystem_error);
}

TEST(MediaHDRImageIOTests, BilinearResizeKeepsValuesUnclipped) {
    EXPECT_EQ(reds(MediaHDRImageIO::resized(redRow({0.0f, 1.0f}), 4, 1)),
              (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
    EXPECT_EQ(reds(MediaHDRImageIO::resized(redRow({-2.0f, 8.0f}), 4, 1)),
              (std::vector<float>{-2.0f, 0.5f, 5.5f, 8.0f}));
    const MediaFloatImage image = rampImage(3, 2);
    EXPECT_EQ(MediaHDRImageIO::resized(image, 3, 2), image);
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::resized(image, 3, 0); }),
              MediaIOError::invalidImageDimensions(3, 0));
}

TEST(MediaHDRImageIOTests, CenterCropResizesToCoverThenTakesTheMiddle) {
    const MediaFloatImage source = rampImage(10, 10);
    const MediaFloatImage cropped = MediaHDRImageIO::centerCropped(source, 4, 6);
    const MediaFloatImage cover = MediaHDRImageIO::resized(source, 6, 6);
    EXPECT_EQ(std::vector<float>(cropped.rgb().begin(), cropped.rgb().end()), window(cover, 1, 0, 4, 6));
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::centerCropped(source, 0, 6); }).errorCase(),
              MediaIOError::Case::invalidImageDimensions);
}

TEST(MediaHDRImageIOTests, ReflectPaddingMirrorsWithoutRepeatingTheEdge) {
    EXPECT_EQ(reds(MediaHDRImageIO::reflectPadded(redRow({1, 2, 3}), 7, 1)),
              (std::vector<float>{1, 2, 3, 2, 1, 2, 3}));
    EXPECT_EQ(reds(MediaHDRImageIO::reflectPadded(redRow({5}), 3, 2)), (std::vector<float>(6, 5)));

    const MediaFloatImage wide = rampImage(200, 100);
    const MediaFloatImage padded = MediaHDRImageIO::reflectPadded(wide, 100, 100);
    const MediaFloatImage fitted = MediaHDRImageIO::resized(wide, 100, 50);
    EXPECT_EQ(window(padded, 0, 0, 100, 50), window(fitted, 0, 0, 100, 50));
    EXPECT_EQ(window(padded, 0, 50, 100, 1), window(fitted, 0, 48, 100, 1));
    EXPECT_EQ(window(padded, 0, 99, 100, 1), window(fitted, 0, 1, 100, 1));
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::reflectPadded(wide, -1, 5); }),
              MediaIOError::invalidImageDimensions(-1, 5));
}

TEST(MediaHDRImageIOTests, TargetsThatAreNoPictureAreTheCallersError) {
    struct Target {
        std::int64_t width;
        std::int64_t height;
    };
    const Target targets[] = {{-1, 6},
                              {6, -1},
                              {ImageDecodeLimit::maximumSide + 1, 1},
                              {std::numeric_limits<std::int64_t>::max(), 2},
                              {std::int64_t{1} << 32, std::int64_t{1} << 32}};
    const MediaFloatImage image = rampImage(4, 3);
    for (const auto& [width, height] : targets) {
        const MediaIOError expected = MediaIOError::invalidImageDimensions(width, height);
        EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::resized(image, width, height); }), expected);
        EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::centerCropped(image, width, height); }), expected);
        EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::reflectPadded(image, width, height); }), expected);
    }
}

TEST(MediaHDRImageIOTests, DecodesOurOwnFilesToHalfPrecision) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "frame.exr";
    const MediaFloatImage image(2, 1, {1.0f, 0.1f, -3.0f, 70000.0f, 0.5f, 2.0f});
    MediaHDRImageIO::writeEXR(image, MediaEXRColorMetadata::rec709Linear, path);
    const MediaFloatImage decoded = MediaHDRImageIO::decodeEXR(path);
    EXPECT_EQ(std::vector<float>(decoded.rgb().begin(), decoded.rgb().end()),
              (std::vector<float>{1.0f, 0.0999755859375f, -3.0f, std::numeric_limits<float>::infinity(), 0.5f,
                                  2.0f}));
}

// Full-precision channels and a data window away from the origin, written by the OpenEXR library.
TEST(MediaHDRImageIOTests, ReadsTheWholeDataWindowAtFullPrecision) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "float.exr";
    const Imath::Box2i dataWindow({-2, 3}, {0, 4});
    Imf::Header header(Imath::Box2i({0, 0}, {9, 9}), dataWindow);
    for (const char* name : {"R", "G", "B"}) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    }
    std::vector<float> rgb;
    for (int index = 0; index < 3 * 2 * 3; ++index) {
        rgb.push_back(1.0f / 3.0f + static_cast<float>(index));
    }
    {
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frameBuffer;
        const char* names[] = {"R", "G", "B"};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            frameBuffer.insert(names[channel], Imf::Slice::Make(Imf::FLOAT, rgb.data() + channel, dataWindow,
                                                                3 * sizeof(float), 9 * sizeof(float)));
        }
        file.setFrameBuffer(frameBuffer);
        file.writePixels(2);
    }
    const MediaFloatImage decoded = MediaHDRImageIO::decodeEXR(path);
    EXPECT_EQ(decoded, MediaFloatImage(3, 2, rgb));
}

TEST(MediaHDRImageIOTests, LuminanceFilesBecomeGray) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "luminance.exr";
    std::vector<Imf::Rgba> pixels = {Imf::Rgba(0.25f, 0.25f, 0.25f), Imf::Rgba(4.0f, 4.0f, 4.0f)};
    {
        Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_Y);
        file.setFrameBuffer(pixels.data(), 1, 2);
        file.writePixels(1);
    }
    const MediaFloatImage decoded = MediaHDRImageIO::decodeEXR(path);
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_NEAR(decoded.rgb()[index], 0.25f, 1e-3f);
        EXPECT_NEAR(decoded.rgb()[3 + index], 4.0f, 1e-2f);
    }
}

TEST(MediaHDRImageIOTests, OtherPicturesComeThroughUnmanagedAndTextFails) {
    const TemporaryFolder folder;
    const auto png = folder.path() / "picture.png";
    MediaImageIO::writePNG(MediaImage(1, 1, {0, 51, 255, 7}), png);
    EXPECT_EQ(MediaHDRImageIO::decodeEXR(png), MediaFloatImage(1, 1, {0.0f, 0.2f, 1.0f}));

    const auto text = folder.path() / "notes.exr";
    std::ofstream(text) << "not a picture";
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::decodeEXR(text); }),
              MediaIOError::imageMetadataFailed(text));
    const auto missing = folder.path() / "missing.exr";
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::decodeEXR(missing); }),
              MediaIOError::imageMetadataFailed(missing));
}

TEST(MediaHDRImageIOTests, RefusesHugeDataWindowsBeforeReadingPixels) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "huge.exr";
    Imf::Header header(20000, 2);
    header.channels().insert("R", Imf::Channel(Imf::HALF));
    { Imf::OutputFile file(path.c_str(), header); }
    EXPECT_EQ(mediaErrorOf([&] { MediaHDRImageIO::decodeEXR(path); }),
              MediaIOError::imageTooLarge(path, 20000, 2));
}

TEST(MediaHDRVideoIOTests, HandsFramesToTheHLGEncoder) {
    const TemporaryFolder folder;
    const auto output = folder.path() / "master" / "hlg.mp4";
    std::vector<std::int64_t> requested;
    const auto frameAt = [&](std::int64_t index) {
        requested.push_back(index);
        return std::vector<float>(16 * 16 * 3, 0.5f);
    };
    EXPECT_STREQ(mediaErrorOf([&] { MediaHDRVideoIO::writeHLGMP4(frameAt, 16, 16, 2, 0.0, output); }).what(),
                 "Video operation failed: Invalid HLG dimensions or frame rate.");
    EXPECT_FALSE(std::filesystem::exists(output.parent_path()));

    MediaHDRVideoIO::writeHLGMP4(frameAt, 16, 16, 2, 24.0, output);
    EXPECT_EQ(requested, (std::vector<std::int64_t>{0, 1}));
    EXPECT_GT(std::filesystem::file_size(output), 0u);
}

}  // namespace
}  // namespace zandrel
