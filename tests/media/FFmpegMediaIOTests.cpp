#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "media/FFmpegMediaIO.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Arguments = std::vector<std::string>;

// The demuxers the tool may use on a user's file.
const std::string containers = "mov,mp4,m4a,3gp,matroska,webm,avi,mpegts,ogg,wav,flac,mp3,aac";

// Stands in for ffmpeg and ffprobe: records its arguments, saves the input it reads (standard
// input or the file after "-i"), prints $OUTPUT, creates the last argument as the output file
// and exits with $STATUS.
constexpr const char* fakeToolScript = R"(printf '%s\n' "$@" > "$RECORD"
previous=""
for argument; do
  if [ "$previous" = "-i" ]; then input="$argument"; fi
  previous="$argument"
  last="$argument"
done
case "$input" in
  pipe:0) cat > "$INPUT" ;;
  file:*) cat "${input#file:}" > "$INPUT" 2>/dev/null ;;
esac
printf '%s' "$OUTPUT"
case "$last" in file:*) : > "${last#file:}" ;; esac
exit "${STATUS:-0}")";

class FFmpegMediaIOFakeToolTest : public TemporaryFolderTest {
protected:
    const bool binCreated_ = std::filesystem::create_directory(folder_ / "bin");
    const std::filesystem::path tool_ = writeToolScript(folder_ / "bin" / "ffmpeg", fakeToolScript);
    const std::filesystem::path probe_ = writeToolScript(folder_ / "bin" / "ffprobe", fakeToolScript);
    ScopedEnvironmentVariable ffmpeg_{"ZANDREL_FFMPEG", tool_.string()};
    ScopedEnvironmentVariable ffprobe_{"ZANDREL_FFPROBE", probe_.string()};
    ScopedEnvironmentVariable record_{"RECORD", (folder_ / "record").string()};
    ScopedEnvironmentVariable input_{"INPUT", (folder_ / "input").string()};

    Arguments recorded() const { return recordedLines(folder_ / "record"); }
    std::string file(const std::filesystem::path& path) const { return "file:" + path.string(); }
};

std::vector<std::uint8_t> bytesOf(std::size_t count, std::uint8_t value) {
    return std::vector<std::uint8_t>(count, value);
}

TEST_F(FFmpegMediaIOFakeToolTest, ImageSizeAcceptsExactlyTwoPositiveNumbers) {
    const auto image = folder_ / "picture.png";
    struct Case {
        std::string printed;
        std::optional<MediaImageSize> expected;
    };
    const std::vector<Case> cases = {
        {" 640x480\n", MediaImageSize{640, 480}},
        {"+5x7", MediaImageSize{5, 7}},
        {"x12xx34x", MediaImageSize{12, 34}},
        {"0x480", std::nullopt},
        {"640", std::nullopt},
        {"1x2x3", std::nullopt},
        {"640xabc", std::nullopt},
        {"-4x4", std::nullopt},
    };
    for (const Case& testCase : cases) {
        const ScopedEnvironmentVariable output("OUTPUT", testCase.printed);
        if (testCase.expected) {
            EXPECT_EQ(FFmpegMediaIO::imageSize(image), *testCase.expected) << testCase.printed;
        } else {
            EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::imageSize(image); }),
                      MediaIOError::imageMetadataFailed(image))
                << testCase.printed;
        }
    }
    EXPECT_EQ(recorded(), (Arguments{"-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=width,height", "-of", "csv=p=0:s=x", file(image)}));
}

TEST_F(FFmpegMediaIOFakeToolTest, RawRGBFramesGoToTheEncoderInOneBlock) {
    const auto output = folder_ / "out" / "movie.mp4";
    std::vector<std::uint8_t> frames(4 * 2 * 3 * 2);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        frames[index] = static_cast<std::uint8_t>(index * 5);
    }

    FFmpegMediaIO::writeMP4(frames, 4, 2, 2, 25, output);

    const Arguments arguments = recorded();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments, (Arguments{"-nostdin",      "-v",   "error",   "-y",   "-f", "rawvideo", "-pix_fmt",
                                    "rgb24",         "-s",   "4x2",     "-r",   "25", "-i",       "pipe:0",
                                    "-an",           "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p",
                                    arguments.back()}));
    EXPECT_TRUE(arguments.back().starts_with(file(output.parent_path() / "zandrel-"))) << arguments.back();
    EXPECT_TRUE(arguments.back().ends_with(".mp4"));
    EXPECT_EQ(fileContents(folder_ / "input"), std::string(frames.begin(), frames.end()));
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output.parent_path()), {}), 1);
}

TEST_F(FFmpegMediaIOFakeToolTest, StreamedBGRAFramesAreCheckedOneByOne) {
    const auto output = folder_ / "movie.mp4";
    std::ofstream(output) << "previous";
    std::vector<std::int64_t> asked;
    const auto producer = [&](std::int64_t index) {
        asked.push_back(index);
        return bytesOf(index == 5 ? 3 * 2 * 4 - 1 : 3 * 2 * 4, static_cast<std::uint8_t>(index));
    };

    const MediaIOError error =
        mediaErrorOf([&] { FFmpegMediaIO::writeMP4(producer, 3, 2, 8, 12.5, output); });

    EXPECT_EQ(error, MediaIOError::invalidBufferSize(24, 23));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(fileContents(output), "previous");

    asked.clear();
    FFmpegMediaIO::writeMP4([](std::int64_t index) { return bytesOf(24, static_cast<std::uint8_t>(index)); },
                            3, 2, 3, 30.0, output);
    const Arguments arguments = recorded();
    EXPECT_EQ(Arguments(arguments.begin(), arguments.begin() + 13),
              (Arguments{"-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "3x2",
                         "-r", "30.0", "-i"}));
    EXPECT_TRUE(arguments[13].starts_with("file:")) << arguments[13];
    EXPECT_EQ(Arguments(arguments.begin() + 14, arguments.end() - 1),
              (Arguments{"-an", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"}));
    EXPECT_EQ(fileContents(folder_ / "input"),
              std::string(24, '\0') + std::string(24, '\1') + std::string(24, '\2'));
    EXPECT_EQ(fileContents(output), "");
}

TEST_F(FFmpegMediaIOFakeToolTest, HLGFramesArePlanarFloatsWithTheColourTags) {
    const auto output = folder_ / "hdr.mp4";
    const std::vector<float> frame = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};

    FFmpegMediaIO::writeHLGMP4([&](std::int64_t) { return frame; }, 2, 1, 2, 24.0, output);

    Arguments arguments = recorded();
    ASSERT_EQ(arguments.size(), 40u);
    arguments[13] = "(input)";
    arguments[39] = "(output)";
    EXPECT_EQ(
        arguments,
        (Arguments{
            "-nostdin",
            "-v",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "gbrpf32le",
            "-s",
            "2x1",
            "-r",
            "24.0",
            "-i",
            "(input)",
            "-an",
            "-vf",
            "setparams=range=full:color_primaries=bt2020:color_trc=arib-std-b67:colorspace=gbr,"
            "colorspace=space=bt2020nc:range=tv:primaries=bt2020:trc=bt2020-10:ispace=gbr:irange=pc:"
            "iprimaries=bt2020:itrc=bt2020-10:format=yuv420p10:fast=1,setparams=range=tv:color_primaries="
            "bt2020:color_trc=arib-std-b67:colorspace=bt2020nc",
            "-c:v",
            "libx265",
            "-tag:v",
            "hvc1",
            "-preset",
            "ultrafast",
            "-crf",
            "12",
            "-x265-params",
            "colorprim=9:transfer=18:colormatrix=9:range=limited:repeat-headers=1:info=0:pools=16:"
            "frame-threads=4",
            "-color_primaries",
            "bt2020",
            "-color_trc",
            "arib-std-b67",
            "-colorspace",
            "bt2020nc",
            "-color_range",
            "tv",
            "-pix_fmt",
            "yuv420p10le",
            "-movflags",
            "+faststart",
            "(output)"}));
    const std::string planar = FFmpegMediaIO::planarGBRData(frame);
    EXPECT_EQ(fileContents(folder_ / "input"), planar + planar);

    const MediaIOError error = mediaErrorOf([&] {
        FFmpegMediaIO::writeHLGMP4([](std::int64_t) { return std::vector<float>(2 * 2 * 3 - 1); }, 2, 2, 1,
                                   24.0, output);
    });
    EXPECT_EQ(error, MediaIOError::invalidBufferSize(48, 44));
}

TEST(FFmpegMediaIOPlanes, InterleavedRGBBecomesGreenBlueRedPlanes) {
    const std::vector<float> rgb = {1, 2, 3, 4, 5, 6, 7};
    const std::string bytes = FFmpegMediaIO::planarGBRData(rgb);
    std::vector<float> planes(bytes.size() / sizeof(float));
    std::memcpy(planes.data(), bytes.data(), bytes.size());
    EXPECT_EQ(planes, (std::vector<float>{2, 5, 3, 6, 1, 4, 0}));
}

TEST_F(FFmpegMediaIOFakeToolTest, UnusableSizesAndRatesFailBeforeAnythingIsCreated) {
    const auto output = folder_ / "new" / "movie.mp4";
    const auto blank = [](std::int64_t) { return std::vector<std::uint8_t>(); };
    const auto blankFloat = [](std::int64_t) { return std::vector<float>(); };
    const MediaIOError mp4 = MediaIOError::videoOperationFailed("Invalid MP4 dimensions or frame rate.");
    const MediaIOError hlg = MediaIOError::videoOperationFailed("Invalid HLG dimensions or frame rate.");
    const double infinity = std::numeric_limits<double>::infinity();

    EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::writeMP4(std::vector<std::uint8_t>{}, 2, 2, 1, 0, output); }),
              mp4);
    EXPECT_EQ(
        mediaErrorOf([&] { FFmpegMediaIO::writeMP4(std::vector<std::uint8_t>{}, 0, 2, 1, 30, output); }),
        mp4);
    for (const double rate : {0.0, -1.0, infinity, std::nan("")}) {
        EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::writeMP4(blank, 2, 2, 1, rate, output); }), mp4) << rate;
        EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::writeHLGMP4(blankFloat, 2, 2, 1, rate, output); }), hlg)
            << rate;
    }
    EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::writeMP4(blank, 2, 2, 0, 24.0, output); }), mp4);
    EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::writeHLGMP4(blankFloat, 2, 0, 1, 24.0, output); }), hlg);
    EXPECT_FALSE(std::filesystem::exists(output.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "record"));
}

TEST_F(FFmpegMediaIOFakeToolTest, TranscodingNormalisesTheFormatNameAndWrapsEveryFailure) {
    const auto input = folder_ / "in.wav";
    const auto output = folder_ / "sub" / "out.mp3";

    FFmpegMediaIO::transcodeAudio(input, output, " MP3\n");
    Arguments arguments = recorded();
    ASSERT_FALSE(arguments.empty());
    arguments.back() = "(output)";
    EXPECT_EQ(arguments, (Arguments{"-nostdin", "-v", "error", "-y", "-format_whitelist", containers,
                                    "-protocol_whitelist", "file", "-i", file(input), "-vn", "-c:a",
                                    "libmp3lame", "-b:a", "192k", "-f", "mp3", "(output)"}));

    const auto other = folder_ / "other" / "out.wav";
    EXPECT_EQ(mediaErrorOf([&] { FFmpegMediaIO::transcodeAudio(input, other, "wav"); }),
              MediaIOError::audioEncodeFailed(other, "Unsupported audio format: wav"));
    EXPECT_TRUE(std::filesystem::is_directory(other.parent_path()));

    const ScopedEnvironmentVariable status("STATUS", "1");
    const MediaIOError failed = mediaErrorOf([&] { FFmpegMediaIO::transcodeAudio(input, output, "flac"); });
    EXPECT_EQ(failed, MediaIOError::audioEncodeFailed(output, tool_.string() + " exited with status 1."));
    EXPECT_EQ(recorded().at(11), "-c:a");
    EXPECT_EQ(recorded().at(12), "flac");
}

TEST_F(FFmpegMediaIOFakeToolTest, MuxingPassesTheDurationAndTheBitRateFloor) {
    const auto video = folder_ / "video.mp4";
    const auto audio = folder_ / "audio.wav";
    const auto output = folder_ / "out" / "muxed.mp4";
    const ScopedEnvironmentVariable printed("OUTPUT", "12.5\n");

    const auto muxArguments = [&](std::optional<std::int64_t> bitRate) {
        FFmpegMediaIO::mux(video, audio, output, bitRate);
        Arguments arguments = recorded();
        arguments.back() = "(output)";
        return arguments;
    };
    Arguments common = {"-nostdin", "-v", "error", "-y"};
    for (const auto& input : {video, audio}) {
        common.insert(common.end(),
                      {"-format_whitelist", containers, "-protocol_whitelist", "file", "-i", file(input)});
    }
    common.insert(common.end(),
                  {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-af", "apad"});
    Arguments withoutRate = common;
    withoutRate.insert(withoutRate.end(), {"-t", "12.5", "(output)"});
    Arguments floored = common;
    floored.insert(floored.end(), {"-b:a", "1", "-t", "12.5", "(output)"});

    EXPECT_EQ(muxArguments(std::nullopt), withoutRate);
    EXPECT_EQ(muxArguments(0), floored);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(FFmpegMediaIOFakeToolTest, MuxingWithoutAUsableDurationRunsNoEncoder) {
    const auto output = folder_ / "out" / "muxed.mp4";
    for (const std::string printed : {"N/A\n", "0\n", "-3", "inf", ""}) {
        const ScopedEnvironmentVariable text("OUTPUT", printed);
        EXPECT_EQ(
            mediaErrorOf([&] { FFmpegMediaIO::mux(folder_ / "v.mp4", folder_ / "a.wav", output, 128000); }),
            MediaIOError::videoOperationFailed("Could not determine video duration for muxing."))
            << printed;
        EXPECT_EQ(recorded().at(0), "-v");
    }
    EXPECT_FALSE(std::filesystem::exists(output.parent_path()));
}

TEST_F(FFmpegMediaIOFakeToolTest, AFailedEncodeKeepsTheExistingOutput) {
    const auto output = folder_ / "movie.mp4";
    std::ofstream(output) << "previous";
    const ScopedEnvironmentVariable status("STATUS", "1");

    const MediaIOError error =
        mediaErrorOf([&] { FFmpegMediaIO::writeMP4(std::vector<std::uint8_t>(12), 2, 2, 1, 24, output); });

    EXPECT_EQ(error.errorCase(), MediaIOErrorCase::processFailed);
    EXPECT_EQ(fileContents(output), "previous");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bin", "input", "movie.mp4", "record"}));
}

// The installed ffmpeg and ffprobe, found on PATH as users have them.
class FFmpegMediaIOTest : public TemporaryFolderTest {};

TEST_F(FFmpegMediaIOTest, RoundTripEncodesTheEvenTopLeftCrop) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool inside = x < 4 && y < 2;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(inside ? 180 : 0), 90, 40, 255});
        }
    }
    const MediaImage image(5, 3, rgba);

    const MediaImage encoded = FFmpegMediaIO::h264RoundTrip(image, 18);

    EXPECT_EQ(encoded.width(), 4);
    EXPECT_EQ(encoded.height(), 2);
    for (std::size_t offset = 0; offset < encoded.rgba8().size(); offset += 4) {
        EXPECT_NEAR(encoded.rgba8()[offset], 180, 12);
        EXPECT_EQ(encoded.rgba8()[offset + 3], 255);
    }
    const ScopedEnvironmentVariable noTool("ZANDREL_FFMPEG", (folder_ / "missing").string());
    const MediaImage narrow(1, 4, std::vector<std::uint8_t>(16, 7));
    EXPECT_EQ(FFmpegMediaIO::h264RoundTrip(narrow, 18), narrow);
}

TEST_F(FFmpegMediaIOTest, FileNamesThatLookLikeOptionsOrCodeStayFileNames) {
    const std::string name = "-i x 'quoted' $(touch pwned) `touch pwned2`:.png";
    std::vector<std::uint8_t> rgba;
    for (int pixel = 0; pixel < 6; ++pixel) {
        rgba.insert(rgba.end(), {10, 200, 30, 255});
    }
    std::ofstream(folder_ / "seed.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    runFixtureTool("ffmpeg",
                   {"-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "3x2", "-i",
                    "file:" + (folder_ / "seed.rgba").string(), "file:" + (folder_ / name).string()});

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    const MediaImageSize size = FFmpegMediaIO::imageSize(name);
    const MediaImage decoded = FFmpegMediaIO::decodeImage(name);
    std::filesystem::current_path(previous);

    EXPECT_EQ(size, (MediaImageSize{3, 2}));
    EXPECT_EQ(decoded, MediaImage(3, 2, rgba));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned2"));
}

TEST_F(FFmpegMediaIOTest, EncodedMoviesAreWhatTheProbeReports) {
    const auto producer = [](std::int64_t index) {
        return std::vector<std::uint8_t>(64 * 32 * 4, static_cast<std::uint8_t>(index * 40));
    };
    FFmpegMediaIO::writeMP4(producer, 64, 32, 5, 25.0, folder_ / "sdr.mp4");
    FFmpegMediaIO::writeHLGMP4([](std::int64_t) { return std::vector<float>(64 * 64 * 3, 0.5f); }, 64, 64, 2,
                               24.0, folder_ / "hdr.mp4");

    const nlohmann::json sdr = probeMedia(folder_ / "sdr.mp4").at("streams").at(0);
    EXPECT_EQ(sdr.at("codec_name"), "h264");
    EXPECT_EQ(sdr.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(sdr.at("width"), 64);
    EXPECT_EQ(sdr.at("nb_frames"), "5");
    EXPECT_EQ(sdr.at("r_frame_rate"), "25/1");
    const nlohmann::json hdr = probeMedia(folder_ / "hdr.mp4").at("streams").at(0);
    EXPECT_EQ(hdr.at("codec_name"), "hevc");
    EXPECT_EQ(hdr.at("codec_tag_string"), "hvc1");
    EXPECT_EQ(hdr.at("pix_fmt"), "yuv420p10le");
    EXPECT_EQ(hdr.at("color_transfer"), "arib-std-b67");
    EXPECT_EQ(hdr.at("color_primaries"), "bt2020");
}

TEST_F(FFmpegMediaIOTest, AudioIsTranscodedAndMuxedAtTheAskedBitRate) {
    const auto tone = folder_ / "tone.wav";
    runFixtureTool("sox", {"-n", "-r", "44100", "-c", "2", tone.string(), "synth", "1", "whitenoise"});
    const auto video = folder_ / "video.mp4";
    makeCounterVideo(video, 60, "30");

    for (const auto& [format, extension, codec] :
         std::vector<std::array<std::string, 3>>{{"flac", ".flac", "flac"},
                                                 {"mp3", ".mp3", "mp3"},
                                                 {"Opus", ".opus", "opus"},
                                                 {"aac", ".aac", "aac"}}) {
        const auto output = folder_ / ("tone" + extension);
        FFmpegMediaIO::transcodeAudio(tone, output, format);
        EXPECT_EQ(probeMedia(output).at("streams").at(0).at("codec_name"), codec) << format;
    }

    const auto longNoise = folder_ / "long.wav";
    runFixtureTool("sox", {"-n", "-r", "44100", "-c", "2", longNoise.string(), "synth", "3", "whitenoise"});
    const auto audioOf = [&](const std::filesystem::path& muxed) {
        const nlohmann::json probe = probeMedia(muxed);
        EXPECT_NEAR(std::stod(probe.at("format").at("duration").get<std::string>()), 2.0, 0.05);
        for (const auto& stream : probe.at("streams")) {
            if (stream.at("codec_type") == "audio") {
                EXPECT_EQ(stream.at("codec_name"), "aac");
                return stream;
            }
        }
        ADD_FAILURE() << "no audio stream";
        return nlohmann::json();
    };

    FFmpegMediaIO::mux(video, tone, folder_ / "padded.mp4", 64000);
    FFmpegMediaIO::mux(video, longNoise, folder_ / "cut.mp4", 64000);

    EXPECT_NEAR(std::stod(audioOf(folder_ / "padded.mp4").at("duration").get<std::string>()), 2.0, 0.05);
    const nlohmann::json cut = audioOf(folder_ / "cut.mp4");
    EXPECT_NEAR(std::stod(cut.at("duration").get<std::string>()), 2.0, 0.05);
    EXPECT_NEAR(std::stod(cut.at("bit_rate").get<std::string>()), 64000, 12000);
}

TEST_F(FFmpegMediaIOTest, PlaylistsNamedLikeMediaAreNotFollowed) {
    const auto music = folder_ / "secret.m4a";
    runFixtureTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*440*t):s=44100:d=1",
                   "-c:a", "aac", "file:" + music.string()});
    makeCounterVideo(folder_ / "secret.mp4", 30, "30");
    const auto playlist = [&](const std::string& name, const std::string& segment) {
        std::ofstream(folder_ / name) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n"
                                      << segment << "\n#EXT-X-ENDLIST\n";
        return folder_ / name;
    };
    const auto audio = playlist("audio.m4a", "secret.m4a");
    const auto video = playlist("video.mp4", "secret.mp4");

    EXPECT_EQ(
        mediaErrorOf([&] { FFmpegMediaIO::transcodeAudio(audio, folder_ / "out.mp3", "mp3"); }).errorCase(),
        MediaIOErrorCase::audioEncodeFailed);
    const MediaIOError probed =
        mediaErrorOf([&] { FFmpegMediaIO::mux(video, music, folder_ / "a.mp4", 64000); });
    EXPECT_EQ(probed.errorCase(), MediaIOErrorCase::processFailed) << probed.what();
    EXPECT_EQ(mediaErrorOf([&] {
                  FFmpegMediaIO::mux(folder_ / "secret.mp4", audio, folder_ / "b.mp4", 64000);
              }).errorCase(),
              MediaIOErrorCase::processFailed);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.mp3"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "b.mp4"));
}

}  // namespace
}  // namespace zandrel
