#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "media/PlatformMediaVideoReader.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Reader = PlatformMediaVideoReader;
using Strategy = MediaVideoSamplingStrategy;

class PlatformMediaVideoReaderTest : public TemporaryFolderTest {
protected:
    std::vector<std::int64_t> shownFrames(const VideoFrameSequence& sequence) const {
        std::vector<std::int64_t> shown;
        for (const auto& file : sequence.frameURLs) {
            shown.push_back(counterIndex(PlatformMediaImageIO::decode(file)));
        }
        return shown;
    }

    std::vector<std::string> fileNames(const VideoFrameSequence& sequence) const {
        std::vector<std::string> names;
        for (const auto& file : sequence.frameURLs) {
            EXPECT_EQ(file.parent_path(), folder_ / "frames");
            names.push_back(file.filename().string());
        }
        return names;
    }

    std::vector<std::int64_t> range(std::int64_t count, std::int64_t step = 1) const {
        std::vector<std::int64_t> values;
        for (std::int64_t index = 0; index < count; ++index) {
            values.push_back(index * step);
        }
        return values;
    }
};

template <typename Action>
std::string videoFailure(Action action) {
    try {
        action();
    } catch (const MediaIOError& error) {
        EXPECT_EQ(error.errorCase(), MediaIOErrorCase::videoOperationFailed);
        return error.detail();
    }
    ADD_FAILURE() << "no MediaIOError was thrown";
    return {};
}

TEST(PlatformMediaVideoReaderIndices, EvenlySpacedIndicesKeepBothEnds) {
    struct Case {
        std::int64_t sourceCount;
        std::int64_t requested;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {10, 4, {0, 3, 6, 9}}, {100, 8, {0, 14, 28, 42, 57, 71, 85, 99}},
        {6, 3, {0, 3, 5}},     {5, 9, {0, 1, 2, 3, 4}},
        {7, 1, {0}},           {7, 0, {}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(Reader::evenlySpacedIndices(testCase.sourceCount, testCase.requested), testCase.expected)
            << testCase.sourceCount << " " << testCase.requested;
    }
}

TEST_F(PlatformMediaVideoReaderTest, ExtractsEveryFrameInOrderUpToTheEndFrame) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 60, "30");

    const VideoFrameSequence all =
        Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, {});
    EXPECT_EQ(shownFrames(all), range(60));
    EXPECT_EQ(fileNames(all).front(), "frame_00000.png");
    EXPECT_EQ(fileNames(all).back(), "frame_00059.png");
    EXPECT_EQ(all.fps, 30.0);
    EXPECT_EQ(all.frameWidth, counterWidth);
    EXPECT_EQ(all.frameHeight, counterHeight);
    EXPECT_FALSE(all.sourceFrameIndices);

    std::filesystem::remove_all(folder_ / "frames");
    const VideoFrameSequence ten = Reader::extractFrames(video, folder_ / "frames", 9, std::nullopt, {});
    EXPECT_EQ(shownFrames(ten), range(10));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "frames"), {}), 10);
    EXPECT_EQ(Reader::extractFrames(video, folder_ / "more", 1000, std::nullopt, {}).frameURLs.size(), 60u);

    EXPECT_EQ(videoFailure([&] { Reader::extractFrames(video, folder_ / "x", -1, std::nullopt, {}); }),
              "Invalid end frame -1.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
}

TEST_F(PlatformMediaVideoReaderTest, NTSCRatesAreTimedInThousandOneSteps) {
    const auto video = folder_ / "ntsc.mp4";
    makeCounterVideo(video, 45, "30000/1001");

    const VideoFrameSequence sequence =
        Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, {});

    EXPECT_EQ(shownFrames(sequence), range(45));
    EXPECT_NEAR(sequence.fps, 29.97, 0.001);
}

TEST_F(PlatformMediaVideoReaderTest, ValidationAndDecodeLimitsStopBeforeAnyFileIsWritten) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 30, "30");
    std::vector<std::vector<std::int64_t>> calls;
    const auto refuseLarge = [&](std::int64_t width, std::int64_t height, std::int64_t count) {
        calls.push_back({width, height, count});
        if (width * height > 256) {
            throw std::runtime_error("too large");
        }
    };

    EXPECT_THROW(Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, refuseLarge),
                 std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::vector<std::int64_t>>{{32, 16, 30}}));

    const MediaVideoDecodeLimits perFrame{.maximumPixelCountPerFrame = 511,
                                          .maximumAggregatePixelCount = 1 << 30};
    EXPECT_EQ(
        videoFailure([&] { Reader::extractFrames(video, folder_ / "frames", std::nullopt, perFrame, {}); }),
        "Video frames of 32x16 pixels exceed the decode limit of 511 pixels per frame.");
    const MediaVideoDecodeLimits aggregate{.maximumPixelCountPerFrame = 512,
                                           .maximumAggregatePixelCount = 512 * 29};
    EXPECT_EQ(
        videoFailure([&] { Reader::extractFrames(video, folder_ / "frames", std::nullopt, aggregate, {}); }),
        "Video of 30 frames at 32x16 pixels exceeds the decode limit of 14848 pixels in all.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "frames"));

    const MediaVideoDecodeLimits exact{.maximumPixelCountPerFrame = 512,
                                       .maximumAggregatePixelCount = 512 * 30};
    EXPECT_EQ(Reader::extractFrames(video, folder_ / "frames", std::nullopt, exact, {}).frameURLs.size(),
              30u);
}

TEST_F(PlatformMediaVideoReaderTest, FrameRateSamplingPicksTheFrameAtEachInstant) {
    const auto video = folder_ / "ten-seconds.mp4";
    makeCounterVideo(video, 300, "30");

    const VideoFrameSequence roomy =
        Reader::sampleFrames(video, folder_ / "frames", 2, 32, Strategy::frameRate);
    EXPECT_EQ(roomy.sourceFrameIndices, range(20, 15));
    EXPECT_EQ(shownFrames(roomy), range(20, 15));
    EXPECT_EQ(roomy.fps, 30.0);

    std::filesystem::remove_all(folder_ / "frames");
    const VideoFrameSequence limited =
        Reader::sampleFrames(video, folder_ / "frames", 2, 8, Strategy::frameRate);
    const std::vector<std::int64_t> expected = {0, 30, 75, 120, 150, 195, 240, 285};
    EXPECT_EQ(limited.sourceFrameIndices, expected);
    EXPECT_EQ(shownFrames(limited), expected);
    EXPECT_EQ(fileNames(limited).back(), "frame_00007.png");
}

TEST_F(PlatformMediaVideoReaderTest, FullTimelineSpreadsFramesOverTheWholeClip) {
    const auto video = folder_ / "ten-seconds.mp4";
    makeCounterVideo(video, 300, "30");

    const VideoFrameSequence sequence =
        Reader::sampleFrames(video, folder_ / "frames", 1, 128, Strategy::fullTimeline);

    const std::vector<std::int64_t> expected = {0, 33, 66, 100, 133, 166, 199, 233, 266, 299};
    EXPECT_EQ(sequence.sourceFrameIndices, expected);
    EXPECT_EQ(shownFrames(sequence), expected);
}

TEST_F(PlatformMediaVideoReaderTest, TimestampSamplingUsesEachDecodedFrameAtMostOnce) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 60, "30");

    const VideoFrameSequence sparse =
        Reader::sampleFrames(video, folder_ / "frames", 2, 100, Strategy::timestampFirstAtOrAfter);
    EXPECT_EQ(sparse.sourceFrameIndices, (std::vector<std::int64_t>{0, 15, 30, 45}));
    EXPECT_EQ(shownFrames(sparse), (std::vector<std::int64_t>{0, 15, 30, 45}));
    EXPECT_EQ(sparse.fps, 2.0);

    std::filesystem::remove_all(folder_ / "frames");
    const VideoFrameSequence dense =
        Reader::sampleFrames(video, folder_ / "frames", 60, 1000, Strategy::timestampFirstAtOrAfter);
    EXPECT_EQ(dense.sourceFrameIndices, range(60));
    EXPECT_EQ(shownFrames(dense), range(60));

    std::filesystem::remove_all(folder_ / "frames");
    EXPECT_EQ(Reader::sampleFrames(video, folder_ / "frames", 60, 7, Strategy::timestampFirstAtOrAfter)
                  .frameURLs.size(),
              7u);
}

TEST_F(PlatformMediaVideoReaderTest, RotatedClipsComeOutUprightExceptFromTheTimestampPass) {
    const auto stored = folder_ / "stored.mp4";
    const auto rotated = folder_ / "rotated.mp4";
    makeRotatedCounterVideo(stored, rotated, 30);
    // The installed ffmpeg shows the clip upright by itself; its first frame is the reference.
    runFixtureTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + rotated.string(), "-frames:v", "1",
                              "file:" + (folder_ / "reference.png").string()});
    const MediaImage reference = PlatformMediaImageIO::decode(folder_ / "reference.png");
    ASSERT_EQ(reference.width(), counterHeight);

    const auto firstFrame = [&](const VideoFrameSequence& sequence) {
        return PlatformMediaImageIO::decode(sequence.frameURLs.front());
    };
    const auto sameLayout = [&](const MediaImage& image) {
        const std::vector<std::pair<std::int64_t, std::int64_t>> points = {{8, 4}, {8, 28}, {2, 2}, {13, 29}};
        for (const auto& [x, y] : points) {
            const auto offset = static_cast<std::size_t>((y * image.width() + x) * 4);
            EXPECT_NEAR(image.rgba8()[offset], reference.rgba8()[offset], 8) << x << "," << y;
        }
    };

    const VideoFrameSequence extracted = Reader::extractFrames(rotated, folder_ / "a", 0, std::nullopt, {});
    EXPECT_EQ(extracted.frameWidth, counterHeight);
    EXPECT_EQ(extracted.frameHeight, counterWidth);
    sameLayout(firstFrame(extracted));
    for (const Strategy strategy : {Strategy::fullTimeline, Strategy::frameRate}) {
        const VideoFrameSequence sampled = Reader::sampleFrames(rotated, folder_ / "b", 2, 2, strategy);
        EXPECT_EQ(sampled.frameWidth, counterHeight);
        sameLayout(firstFrame(sampled));
    }
    const VideoFrameSequence asStored =
        Reader::sampleFrames(rotated, folder_ / "c", 2, 2, Strategy::timestampFirstAtOrAfter);
    EXPECT_EQ(asStored.frameWidth, counterWidth);
    EXPECT_EQ(firstFrame(asStored).width(), counterWidth);
}

TEST_F(PlatformMediaVideoReaderTest, FilesWithoutVideoFailWithTheMissingTrackMessage) {
    const auto audio = folder_ / "tone.wav";
    runFixtureTool("sox", {"-n", "-r", "8000", audio.string(), "synth", "0.2", "sine", "440"});
    std::ofstream(folder_ / "junk.mp4") << "not a movie";

    for (const auto& file : {audio, folder_ / "junk.mp4", folder_ / "missing.mp4"}) {
        EXPECT_EQ(videoFailure([&] { Reader::extractFrames(file, folder_ / "frames", 3, std::nullopt, {}); }),
                  "Video track missing in asset: " + file.string());
    }
    EXPECT_TRUE(Reader::hasAudioTrack(audio));
    EXPECT_FALSE(Reader::hasAudioTrack(folder_ / "junk.mp4"));
    EXPECT_FALSE(Reader::hasAudioTrack(folder_ / "missing.mp4"));
}

TEST_F(PlatformMediaVideoReaderTest, ExistingFramesAreReplacedAndOtherFilesKept) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 3, "30");
    std::filesystem::create_directories(folder_ / "frames");
    std::ofstream(folder_ / "frames" / "frame_00001.png") << "stale";
    std::ofstream(folder_ / "frames" / "notes.txt") << "keep";

    const VideoFrameSequence sequence =
        Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, {});

    EXPECT_EQ(shownFrames(sequence), range(3));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "frames" / "notes.txt"));
}

TEST_F(PlatformMediaVideoReaderTest, AContainerOverstatingItsLengthGivesOnlyTheDecodedFrames) {
    const auto video = folder_ / "three-frames.mkv";
    makeCounterVideo(video, 3, "30");
    // The segment's duration (element 0x4489, an 8-byte float of milliseconds) claims an hour.
    std::string bytes = fileContents(video);
    const std::size_t duration = bytes.find("\x44\x89\x88");
    ASSERT_NE(duration, std::string::npos);
    const double hour = 3'600'000.0;
    const auto bits = std::bit_cast<std::uint64_t>(hour);
    for (std::size_t index = 0; index < 8; ++index) {
        bytes[duration + 3 + index] = static_cast<char>(bits >> (8 * (7 - index)));
    }
    std::ofstream(video, std::ios::binary | std::ios::trunc) << bytes;

    const VideoFrameSequence asked = Reader::extractFrames(video, folder_ / "frames", 99, std::nullopt, {});
    ASSERT_EQ(shownFrames(asked), range(3));
    const MediaVideoDecodeLimits roomy{.maximumPixelCountPerFrame = 512,
                                       .maximumAggregatePixelCount = std::int64_t{1} << 40};
    const VideoFrameSequence all = Reader::extractFrames(video, folder_ / "frames", std::nullopt, roomy, {});
    EXPECT_EQ(shownFrames(all), range(3));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "frames"), {}), 3);
}

TEST_F(PlatformMediaVideoReaderTest, PlaylistsFIFOsAndFoldersAreNotReadAsVideo) {
    makeCounterVideo(folder_ / "secret.mp4", 3, "30");
    const auto playlist = folder_ / "clip.mp4";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsecret.mp4\n#EXT-X-ENDLIST\n";
    const auto fifo = folder_ / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const auto& file : {playlist, fifo, folder_}) {
        fifotest::callWithoutWaitingOnFifo(fifo, [&] {
            EXPECT_EQ(
                videoFailure([&] { Reader::extractFrames(file, folder_ / "frames", 3, std::nullopt, {}); }),
                "Video track missing in asset: " + file.string());
            EXPECT_FALSE(Reader::hasAudioTrack(file));
        });
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "frames"));
}

TEST_F(PlatformMediaVideoReaderTest, AFrameReplacesALinkOfItsNameInsteadOfWritingThroughIt) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 2, "30");
    std::filesystem::create_directories(folder_ / "frames");
    std::ofstream(folder_ / "victim.txt") << "keep";
    std::filesystem::create_symlink(folder_ / "victim.txt", folder_ / "frames" / "frame_00000.png");

    const VideoFrameSequence sequence =
        Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, {});

    EXPECT_EQ(shownFrames(sequence), range(2));
    EXPECT_EQ(fileContents(folder_ / "victim.txt"), "keep");
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(sequence.frameURLs.front())));
}

// Lets this process write no file past `bytes`; writes beyond fail with EFBIG instead of raising
// SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(PlatformMediaVideoReaderTest, AFrameThatCannotBeWrittenWhollyLeavesNoFile) {
    const auto video = folder_ / "clip.mp4";
    makeCounterVideo(video, 2, "30");
    std::filesystem::create_directories(folder_ / "frames");
    std::ofstream(folder_ / "frames" / "frame_00001.png") << "previous";

    MediaIOError error = MediaIOError::unsupportedPlatform("none");
    {
        const FileSizeLimit limit(16);
        error = mediaErrorOf(
            [&] { Reader::extractFrames(video, folder_ / "frames", std::nullopt, std::nullopt, {}); });
    }

    EXPECT_EQ(error.errorCase(), MediaIOErrorCase::imageEncodeFailed);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "frames")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"frame_00001.png"});
    EXPECT_EQ(fileContents(folder_ / "frames" / "frame_00001.png"), "previous");
}

}  // namespace
}  // namespace zandrel
