#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaTool.hpp"
#include "media/MediaTypes.hpp"
#include "support/ScopedEnvironmentVariable.hpp"

namespace zandrel {
namespace {

TEST(MediaImageTests, KeepsValidArgumentsAndAllowsInPlaceEdits) {
    MediaImage image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    image.rgba8()[0] = 9;
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.height(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(image.rgba8().begin(), image.rgba8().end()),
              (std::vector<std::uint8_t>{9, 2, 3, 4, 5, 6, 7, 8}));
    MediaImage copy = image;
    copy.rgba8()[1] = 0;
    EXPECT_EQ(image.rgba8()[1], 2) << "copies are independent";
    EXPECT_NE(copy, image);
}

TEST(MediaImageTests, ChecksDimensionsBeforeByteCount) {
    EXPECT_EQ(mediaErrorOf([] { MediaImage(2, 3, std::vector<std::uint8_t>(23)); }),
              MediaIOError::invalidBufferSize(24, 23));
    EXPECT_EQ(mediaErrorOf([] { MediaImage(0, 3, std::vector<std::uint8_t>(23)); }),
              MediaIOError::invalidImageDimensions(0, 3));
    EXPECT_EQ(mediaErrorOf([] { MediaImage(4, -1, {}); }), MediaIOError::invalidImageDimensions(4, -1));
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_EQ(mediaErrorOf([&] { MediaImage(huge, huge, {}); }).errorCase(),
              MediaIOError::Case::invalidImageDimensions);
}

TEST(MediaFloatImageTests, ReportsBufferSizesInBytes) {
    const MediaIOError error = mediaErrorOf([] { MediaFloatImage(2, 2, std::vector<float>(11)); });
    EXPECT_EQ(error, MediaIOError::invalidBufferSize(48, 44));
    EXPECT_STREQ(error.what(), "Invalid media buffer size: expected 48 bytes, got 44.");
    EXPECT_EQ(mediaErrorOf([] { MediaFloatImage(2, 0, {}); }), MediaIOError::invalidImageDimensions(2, 0));
    EXPECT_EQ(MediaFloatImage(1, 1, {-1.5f, 0.0f, 7.0f}).rgb()[2], 7.0f);
}

TEST(MediaRecordTests, ClampOutOfRangeValuesInsteadOfFailing) {
    const MediaAudioBuffer audio({0.5f}, 0, -2, true);
    EXPECT_EQ(audio.sampleRate, 1);
    EXPECT_EQ(audio.channelCount, 1);

    struct Case {
        double fps;
        std::int64_t width;
        double storedFPS;
        std::int64_t storedWidth;
    };
    for (const Case& c : {Case{0.5, -4, 1.0, 0}, Case{std::nan(""), 3, 1.0, 3}, Case{29.97, 0, 29.97, 0}}) {
        const VideoFrameSequence sequence({"a.png"}, c.fps, c.width, -1);
        EXPECT_EQ(sequence.fps, c.storedFPS) << c.fps;
        EXPECT_EQ(sequence.frameWidth, c.storedWidth);
        EXPECT_EQ(sequence.frameHeight, 0);
        EXPECT_FALSE(sequence.sourceFrameIndices.has_value());
    }
}

TEST(MediaEXRColorMetadataTests, PresetsShareTheirPrimaries) {
    EXPECT_EQ(MediaEXRColorMetadata::rec709Linear.colorSpace, "sRGB");
    EXPECT_EQ(MediaEXRColorMetadata::rec709Linear.chromaticities[0], 0.64f);
    EXPECT_EQ(MediaEXRColorMetadata::rec709Linear.chromaticities[7], 0.3290f);
    EXPECT_EQ(MediaEXRColorMetadata::acescgLinear.chromaticities[6], 0.32168f);
    EXPECT_EQ(MediaEXRColorMetadata::acescct.chromaticities,
              MediaEXRColorMetadata::acescgLinear.chromaticities);
    EXPECT_EQ(MediaEXRColorMetadata::acescct.colorSpace, "ACEScct");
    EXPECT_EQ(MediaEXRColorMetadata::logC3.chromaticities,
              MediaEXRColorMetadata::rec709Linear.chromaticities);
    EXPECT_EQ(MediaEXRColorMetadata::logC3.colorSpace, "LogC3");
}

TEST(MediaToolTests, ReadsTheEnvironmentOnEveryAccess) {
    {
        const ScopedEnvironmentVariable ffmpeg("ZANDREL_FFMPEG", "");
        const ScopedEnvironmentVariable ffprobe("ZANDREL_FFPROBE", " /opt/ffprobe ");
        EXPECT_EQ(MediaTool::ffmpegPath(), "");
        EXPECT_EQ(MediaTool::ffprobePath(), " /opt/ffprobe ");
    }
    const ScopedEnvironmentVariable ffmpeg("ZANDREL_FFMPEG", "x");
    ::unsetenv("ZANDREL_FFMPEG");
    EXPECT_EQ(MediaTool::ffmpegPath(), "ffmpeg");
}

TEST(MediaIOErrorTests, DescriptionsMatchTheirCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        MediaIOError error;
        const char* description;
    };
    const Case cases[] = {
        {MediaIOError::invalidImageDimensions(-2, 3), "Invalid media image dimensions -2x3."},
        {MediaIOError::imageDecodeFailed("/tmp/a b.png"), "Failed to decode image: /tmp/a b.png"},
        {MediaIOError::imageEncodeFailed("x.png"), "Failed to encode image: x.png"},
        {MediaIOError::imageMetadataFailed("/m.exr"), "Failed to read image metadata: /m.exr"},
        {MediaIOError::audioDecodeFailed("/a.wav", "bad header"),
         "Failed to decode audio /a.wav: bad header"},
        {MediaIOError::audioEncodeFailed("/a.mp3", "no codec"), "Failed to encode audio /a.mp3: no codec"},
        {MediaIOError::invalidAudioRange(30, -1),
         "Invalid audio range: start time 30.0 and duration -1.0 must be finite, with a nonnegative start "
         "and "
         "positive duration."},
        {MediaIOError::invalidAudioRange(nan, -infinity),
         "Invalid audio range: start time nan and duration -inf must be finite, with a nonnegative start and "
         "positive duration."},
        {MediaIOError::invalidVideoFrameRate(1e16),
         "Invalid video frame rate 1e+16. Expected a finite, positive rate whose rounded time scale fits in "
         "Int32."},
        {MediaIOError::invalidVideoFrameRate(29.97),
         "Invalid video frame rate 29.97. Expected a finite, positive rate whose rounded time scale fits in "
         "Int32."},
        {MediaIOError::videoOperationFailed("H.264 CRF must be in 0...51."),
         "Video operation failed: H.264 CRF must be in 0...51."},
        {MediaIOError::missingTool("ffprobe"),
         "ffprobe was not found. Install ffmpeg or set ZANDREL_FFPROBE to the executable path."},
        {MediaIOError::processFailed("ffmpeg", 1, "\n  bad input\n"),
         "ffmpeg exited with status 1. bad input"},
        {MediaIOError::processFailed("ffmpeg", -9, " \n\t\n"), "ffmpeg exited with status -9."},
        {MediaIOError::unsupportedPlatform("Failed to decode in-memory image data."),
         "Failed to decode in-memory image data."},
        {MediaIOError::imageTooLarge("/big.png", 20000, 10),
         "Image too large to decode: /big.png is 20000x10 pixels; the limit is 16384 pixels per side and 256 "
         "megapixels."},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.error.what(), c.description);
    }
    EXPECT_EQ(MediaIOError::processFailed("ffmpeg", 1, "x").standardError(), "x");
    EXPECT_NE(MediaIOError::imageDecodeFailed("a"), MediaIOError::imageEncodeFailed("a"));
    EXPECT_NE(MediaIOError::invalidBufferSize(1, 2), MediaIOError::invalidBufferSize(1, 3));
}

TEST(MediaIOErrorTests, NumbersUseTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{30, "30.0"}, Case{0.1, "0.1"}, Case{1e15, "1000000000000000.0"},
                          Case{1e16, "1e+16"}, Case{0.0001, "0.0001"}, Case{0.00001, "1e-05"},
                          Case{-0.0, "-0.0"}, Case{0, "0.0"}, Case{1.0 / 3.0, "0.3333333333333333"}}) {
        EXPECT_EQ(mediaErrorNumberText(c.value), c.text) << c.value;
    }
}

}  // namespace
}  // namespace zandrel
