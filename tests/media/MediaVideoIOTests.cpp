#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "media/MediaVideoIO.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

// A machine without the ffmpeg program: PATH leads nowhere and nothing names the encoder.
class MediaVideoIOWithoutFFmpegTest : public TemporaryFolderTest {
protected:
    ScopedEnvironmentVariable path_{"PATH", (folder_ / "empty-bin").string()};
    ScopedEnvironmentVariable ffmpeg_{"ZANDREL_FFMPEG", std::nullopt};

    std::string codecOf(const std::filesystem::path& file) {
        return probeMedia(file).at("streams").at(0).at("codec_name").get<std::string>();
    }
};

TEST_F(MediaVideoIOWithoutFFmpegTest, RawFramesAreStillWrittenAsH264) {
    const std::vector<std::uint8_t> rgb(16 * 16 * 3 * 2, 90);

    MediaVideoIO::writeMP4(rgb, 16, 16, 2, 24, folder_ / "rgb.mp4");
    MediaVideoIO::writeMP4([](std::int64_t) { return std::vector<std::uint8_t>(16 * 16 * 4, 90); }, 16, 16, 3,
                           std::int64_t{30}, folder_ / "bgra.mp4");

    EXPECT_EQ(codecOf(folder_ / "rgb.mp4"), "h264");
    EXPECT_EQ(codecOf(folder_ / "bgra.mp4"), "h264");
    EXPECT_EQ(probeMedia(folder_ / "bgra.mp4").at("streams").at(0).at("r_frame_rate"), "30/1");
}

TEST_F(MediaVideoIOWithoutFFmpegTest, TheFallbackChecksTheRGBBufferSize) {
    const std::vector<std::uint8_t> rgb(16 * 16 * 3 * 2 - 1, 90);
    EXPECT_EQ(mediaErrorOf([&] { MediaVideoIO::writeMP4(rgb, 16, 16, 2, 24, folder_ / "rgb.mp4"); }),
              MediaIOError::invalidBufferSize(16 * 16 * 3 * 2, 16 * 16 * 3 * 2 - 1));
}

TEST_F(MediaVideoIOWithoutFFmpegTest, AnExplicitEncoderPathIsNeverReplacedByTheFallback) {
    const std::string missing = (folder_ / "no-such-ffmpeg").string();
    const ScopedEnvironmentVariable explicitPath("ZANDREL_FFMPEG", missing);
    const auto frames = [](std::int64_t) { return std::vector<std::uint8_t>(16 * 16 * 4); };

    EXPECT_EQ(mediaErrorOf([&] { MediaVideoIO::writeMP4(frames, 16, 16, 1, 24.0, folder_ / "a.mp4"); }),
              MediaIOError::missingTool(missing));
    const ScopedEnvironmentVariable emptyPath("ZANDREL_FFMPEG", "");
    EXPECT_EQ(mediaErrorOf([&] { MediaVideoIO::writeMP4(frames, 16, 16, 1, 24.0, folder_ / "a.mp4"); }),
              MediaIOError::missingTool(""));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.mp4"));
}

TEST_F(MediaVideoIOWithoutFFmpegTest, MuxingWithABitRateFallsBackAndDropsIt) {
    makeCounterVideo(folder_ / "video.mp4", 30, "30");
    runFixtureTool("sox", {"-n", "-r", "8000", (folder_ / "tone.wav").string(), "synth", "1", "sine", "440"});

    MediaVideoIO::mux(folder_ / "video.mp4", folder_ / "tone.wav", folder_ / "muxed.mp4", 96000);

    EXPECT_TRUE(MediaVideoIO::hasAudioTrack(folder_ / "muxed.mp4"));
    EXPECT_FALSE(MediaVideoIO::hasAudioTrack(folder_ / "video.mp4"));
    EXPECT_FALSE(MediaVideoIO::hasAudioTrack(folder_ / "missing.mp4"));
}

TEST(MediaVideoIOChecks, InvalidRequestsFailBeforeAnyWork) {
    const std::filesystem::path nowhere = "/nonexistent/zandrel/out.mp4";
    EXPECT_EQ(
        mediaErrorOf([&] { MediaVideoIO::writeMP4(std::vector<std::uint8_t>{}, 16, 16, 1, 0, nowhere); }),
        MediaIOError::videoOperationFailed("Invalid MP4 dimensions or frame rate."));

    const MediaIOError sampling =
        MediaIOError::videoOperationFailed("Video sampling requires a positive finite rate and frame limit.");
    struct Case {
        double rate;
        std::int64_t limit;
    };
    const std::vector<Case> cases = {
        {0, 10}, {-1, 10}, {std::numeric_limits<double>::infinity(), 10}, {std::nan(""), 10},
        {2, 0},  {2, -3}};
    for (const Case& testCase : cases) {
        EXPECT_EQ(mediaErrorOf([&] {
                      MediaVideoIO::sampleFrames(nowhere, nowhere, testCase.rate, testCase.limit,
                                                 MediaVideoSamplingStrategy::frameRate);
                  }),
                  sampling)
            << testCase.rate << " " << testCase.limit;
    }
    // The smallest positive rate passes the check and reaches the reader.
    EXPECT_EQ(mediaErrorOf([&] {
                  MediaVideoIO::sampleFrames(nowhere, nowhere, std::numeric_limits<double>::denorm_min(), 1,
                                             MediaVideoSamplingStrategy::frameRate);
              }).detail(),
              "Video track missing in asset: " + nowhere.string());
}

}  // namespace
}  // namespace zandrel
