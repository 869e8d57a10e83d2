#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "media/PlatformMediaVideoReader.hpp"
#include "media/PlatformMediaVideoWriter.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Writer = PlatformMediaVideoWriter;

class PlatformMediaVideoWriterTest : public TemporaryFolderTest {
protected:
    const nlohmann::json& videoStream(const nlohmann::json& probe) {
        for (const auto& stream : probe.at("streams")) {
            if (stream.at("codec_type") == "video") {
                return stream;
            }
        }
        throw std::runtime_error("no video stream");
    }

    std::vector<double> packetTimes(const std::filesystem::path& file) {
        const nlohmann::json probe = json::parseJson(
            runFixtureTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "packet=pts_time", "-of", "json", "file:" + file.string()}));
        std::vector<double> times;
        for (const auto& packet : probe.at("packets")) {
            times.push_back(std::stod(packet.at("pts_time").get<std::string>()));
        }
        std::sort(times.begin(), times.end());
        return times;
    }

    double streamSeconds(const nlohmann::json& probe, const std::string& type) {
        for (const auto& stream : probe.at("streams")) {
            if (stream.at("codec_type") == type) {
                return std::stod(stream.at("duration").get<std::string>());
            }
        }
        return -1;
    }

    std::filesystem::path writeFrame(const std::string& name, std::int64_t width, std::int64_t height,
                                     std::array<std::uint8_t, 3> colour) {
        std::vector<std::uint8_t> rgba;
        for (std::int64_t pixel = 0; pixel < width * height; ++pixel) {
            rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
        }
        const auto file = folder_ / name;
        PlatformMediaImageIO::writePNG(MediaImage(width, height, std::move(rgba)), file);
        return file;
    }

    // The first decoded frame's centre pixel, through the built-in reader.
    std::array<int, 3> centreColour(const std::filesystem::path& video, std::int64_t frame) {
        const auto frames = folder_ / ("decoded-" + video.filename().string());
        const VideoFrameSequence sequence =
            PlatformMediaVideoReader::extractFrames(video, frames, frame, std::nullopt, {});
        const MediaImage image = PlatformMediaImageIO::decode(sequence.frameURLs.back());
        const auto offset =
            static_cast<std::size_t>(((image.height() / 2) * image.width() + image.width() / 2) * 4);
        return {image.rgba8()[offset], image.rgba8()[offset + 1], image.rgba8()[offset + 2]};
    }

    bool onlyExpectedFiles(const std::vector<std::string>& names) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        return found == expected;
    }
};

void expectNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected, int tolerance) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(actual[channel], expected[channel], tolerance) << "channel " << channel;
    }
}

TEST_F(PlatformMediaVideoWriterTest, RGB24FramesBecomeAnH264MovieAtExactFrameTimes) {
    const std::int64_t width = 64;
    const std::int64_t height = 48;
    std::vector<std::uint8_t> rgb;
    for (int frame = 0; frame < 3; ++frame) {
        for (std::int64_t pixel = 0; pixel < width * height; ++pixel) {
            rgb.insert(rgb.end(), {200, 40, static_cast<std::uint8_t>(60 * frame)});
        }
    }
    const auto output = folder_ / "nested" / "movie.mp4";

    Writer::writeMP4(rgb, width, height, 3, 24, output);

    const nlohmann::json probe = probeMedia(output);
    const nlohmann::json& video = videoStream(probe);
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "High");
    EXPECT_EQ(video.at("width"), width);
    EXPECT_EQ(video.at("height"), height);
    EXPECT_EQ(video.at("r_frame_rate"), "24/1");
    EXPECT_EQ(video.at("nb_frames"), "3");
    const std::vector<double> times = packetTimes(output);
    ASSERT_EQ(times.size(), 3u);
    for (std::size_t index = 0; index < times.size(); ++index) {
        EXPECT_NEAR(times[index], static_cast<double>(index) / 24, 1e-6);
    }
    EXPECT_NEAR(std::stod(probe.at("format").at("duration").get<std::string>()), 0.125, 1e-3);
    expectNear(centreColour(output, 2), {200, 40, 120}, 6);
}

TEST_F(PlatformMediaVideoWriterTest, BGRAFramesAreTimedAtNTSCRatesAndOddSizesAreKept) {
    std::vector<std::int64_t> asked;
    const auto producer = [&](std::int64_t width, std::int64_t height) {
        return [&asked, width, height](std::int64_t index) {
            asked.push_back(index);
            std::vector<std::uint8_t> bgra;
            for (std::int64_t pixel = 0; pixel < width * height; ++pixel) {
                bgra.insert(bgra.end(), {30, 20, 10, 255});
            }
            return bgra;
        };
    };

    Writer::writeMP4(producer(32, 16), 32, 16, 4, 29.97, folder_ / "ntsc.mp4");
    EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(videoStream(probeMedia(folder_ / "ntsc.mp4")).at("r_frame_rate"), "30000/1001");
    const std::vector<double> times = packetTimes(folder_ / "ntsc.mp4");
    ASSERT_EQ(times.size(), 4u);
    EXPECT_NEAR(times[3], 3 * 1001.0 / 30000, 1e-6);
    expectNear(centreColour(folder_ / "ntsc.mp4", 0), {10, 20, 30}, 6);

    Writer::writeMP4(producer(5, 3), 5, 3, 2, 10.0, folder_ / "odd.mp4");
    const nlohmann::json odd = videoStream(probeMedia(folder_ / "odd.mp4"));
    EXPECT_EQ(odd.at("width"), 5);
    EXPECT_EQ(odd.at("height"), 3);
}

TEST_F(PlatformMediaVideoWriterTest, AFailedWriteLeavesTheExistingFileAlone) {
    const auto output = folder_ / "movie.mp4";
    std::ofstream(output) << "previous movie";
    const auto producer = [](std::int64_t index) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(16 * 16 * 4 + (index == 2 ? 1 : 0)), 0);
    };
    std::vector<std::uint8_t> shortRGB(16 * 16 * 3 * 2 - 1, 0);

    const MediaIOError wrongFrame =
        mediaErrorOf([&] { Writer::writeMP4(producer, 16, 16, 4, 24.0, output); });
    const MediaIOError wrongBuffer = mediaErrorOf([&] { Writer::writeMP4(shortRGB, 16, 16, 2, 24, output); });

    EXPECT_EQ(wrongFrame, MediaIOError::invalidBufferSize(16 * 16 * 4, 16 * 16 * 4 + 1));
    EXPECT_EQ(wrongBuffer, MediaIOError::invalidBufferSize(16 * 16 * 3 * 2, 16 * 16 * 3 * 2 - 1));
    EXPECT_EQ(fileContents(output), "previous movie");
    onlyExpectedFiles({"movie.mp4"});
}

TEST_F(PlatformMediaVideoWriterTest, SettingsThatDescribeNoMovieAreRefused) {
    const std::vector<std::uint8_t> none;
    const auto output = folder_ / "movie.mp4";
    for (const auto& [width, height, count] :
         std::vector<std::array<std::int64_t, 3>>{{0, 4, 1}, {4, 0, 1}, {4, 4, 0}}) {
        EXPECT_EQ(mediaErrorOf([&] { Writer::writeMP4(none, width, height, count, 24, output); }),
                  MediaIOError::videoOperationFailed("Invalid MP4 dimensions or frame rate."));
    }
    const auto blank = [](std::int64_t) { return std::vector<std::uint8_t>(64, 0); };
    EXPECT_EQ(mediaErrorOf([&] { Writer::writeMP4(blank, 4, 4, 1, std::nan(""), output); }).errorCase(),
              MediaIOErrorCase::invalidVideoFrameRate);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(PlatformMediaVideoWriterTest, ImageFilesAreWrittenAtWholeRates) {
    const std::vector<std::filesystem::path> frames = {writeFrame("a.png", 16, 16, {255, 0, 0}),
                                                       writeFrame("b.png", 16, 16, {0, 255, 0})};

    Writer::writeVideo(frames, 0, folder_ / "slow.mp4");
    Writer::writeVideo(frames, 29.97, folder_ / "ntsc.mp4");

    EXPECT_EQ(videoStream(probeMedia(folder_ / "slow.mp4")).at("r_frame_rate"), "1/1");
    EXPECT_EQ(videoStream(probeMedia(folder_ / "ntsc.mp4")).at("r_frame_rate"), "30/1");
    expectNear(centreColour(folder_ / "slow.mp4", 1), {0, 255, 0}, 12);

    const auto other = writeFrame("c.png", 8, 16, {0, 0, 255});
    std::ofstream(folder_ / "broken.png") << "no image";
    EXPECT_EQ(mediaErrorOf([&] { Writer::writeVideo({}, 24, folder_ / "x.mp4"); }).detail(),
              "No frames supplied for video writing.");
    EXPECT_EQ(mediaErrorOf([&] {
                  Writer::writeVideo({frames[0], other}, 24, folder_ / "x.mp4");
              }).detail(),
              "Frame dimensions do not match.");
    EXPECT_EQ(mediaErrorOf([&] {
                  Writer::writeVideo({frames[0], folder_ / "broken.png"}, 24, folder_ / "x.mp4");
              }),
              MediaIOError::imageDecodeFailed(folder_ / "broken.png"));
}

TEST_F(PlatformMediaVideoWriterTest, PaletteFramesBecomeProRes4444QuickTimeKeepingTheirColours) {
    const std::vector<std::filesystem::path> frames = {writeFrame("a.png", 32, 16, {250, 10, 10}),
                                                       writeFrame("b.png", 32, 16, {10, 10, 250}),
                                                       writeFrame("c.png", 32, 16, {128, 128, 128})};

    Writer::writePaletteVideo(frames, 29.97, folder_ / "mask.mov");

    const nlohmann::json probe = probeMedia(folder_ / "mask.mov");
    const nlohmann::json& video = videoStream(probe);
    EXPECT_EQ(video.at("codec_name"), "prores");
    EXPECT_EQ(video.at("profile"), "4444");
    EXPECT_EQ(video.at("r_frame_rate"), "30000/1001");
    EXPECT_EQ(probe.at("format").at("tags").at("major_brand"), "qt  ");
    expectNear(centreColour(folder_ / "mask.mov", 1), {10, 10, 250}, 3);

    const auto other = writeFrame("d.png", 16, 16, {0, 0, 0});
    EXPECT_EQ(mediaErrorOf([&] {
                  Writer::writePaletteVideo({frames[0], other}, 24, folder_ / "bad.mov");
              }).detail(),
              "Palette frame dimensions do not match.");
    EXPECT_EQ(mediaErrorOf([&] { Writer::writePaletteVideo({}, 24, folder_ / "bad.mov"); }).detail(),
              "No frames supplied for palette video writing.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "bad.mov"));
}

TEST_F(PlatformMediaVideoWriterTest, MuxingKeepsTheVideoLengthAndCutsLongerAudio) {
    const auto video = folder_ / "video.mp4";
    makeCounterVideo(video, 60, "30");
    runFixtureTool("sox", {"-n", "-r", "44100", "-c", "2", (folder_ / "short.wav").string(), "synth", "1",
                           "sine", "440"});
    runFixtureTool("sox", {"-n", "-r", "22050", "-c", "1", (folder_ / "long.wav").string(), "synth", "3",
                           "sine", "440"});

    Writer::mux(video, folder_ / "short.wav", folder_ / "short.mp4");
    Writer::mux(video, folder_ / "long.wav", folder_ / "long.mp4");

    const nlohmann::json shortProbe = probeMedia(folder_ / "short.mp4");
    EXPECT_NEAR(streamSeconds(shortProbe, "video"), 2.0, 0.01);
    EXPECT_NEAR(streamSeconds(shortProbe, "audio"), 1.0, 0.05);
    const nlohmann::json longProbe = probeMedia(folder_ / "long.mp4");
    EXPECT_NEAR(streamSeconds(longProbe, "audio"), 2.0, 0.05);
    for (const auto& stream : longProbe.at("streams")) {
        EXPECT_EQ(stream.at("codec_name"), stream.at("codec_type") == "video" ? "h264" : "aac");
    }
    EXPECT_EQ(longProbe.at("format").at("tags").at("major_brand"), "isom");
    // The video is copied, not encoded again.
    EXPECT_EQ(PlatformMediaVideoReader::extractFrames(folder_ / "long.mp4", folder_ / "frames", 59,
                                                      std::nullopt, {})
                  .frameURLs.size(),
              60u);
}

TEST_F(PlatformMediaVideoWriterTest, MuxingChoosesTheContainerByExtensionAndKeepsRotation) {
    const auto stored = folder_ / "stored.mp4";
    const auto rotated = folder_ / "rotated.mp4";
    makeRotatedCounterVideo(stored, rotated, 10);
    runFixtureTool("sox", {"-n", "-r", "8000", (folder_ / "tone.wav").string(), "synth", "1", "sine", "440"});

    Writer::mux(rotated, folder_ / "tone.wav", folder_ / "upper.MOV");
    Writer::mux(rotated, folder_ / "tone.wav", folder_ / "plain");

    EXPECT_EQ(probeMedia(folder_ / "upper.MOV").at("format").at("tags").at("major_brand"), "qt  ");
    const nlohmann::json plain = probeMedia(folder_ / "plain");
    EXPECT_EQ(plain.at("format").at("tags").at("major_brand"), "isom");
    EXPECT_EQ(videoStream(plain).at("side_data_list").at(0).at("rotation"),
              videoStream(probeMedia(rotated)).at("side_data_list").at(0).at("rotation"));

    EXPECT_EQ(mediaErrorOf([&] { Writer::mux(rotated, rotated, folder_ / "x.mp4"); }).detail(),
              "Audio track is missing from source asset.");
    EXPECT_EQ(mediaErrorOf([&] {
                  Writer::mux(folder_ / "tone.wav", folder_ / "tone.wav", folder_ / "x.mp4");
              }).detail(),
              "Video track is missing from source asset.");
}

}  // namespace
}  // namespace zandrel
