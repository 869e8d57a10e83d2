#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "media/MediaAudioIO.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

std::uint32_t littleEndian(const std::string& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < size; ++index) {
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + index])) << (8 * index);
    }
    return value;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

class MediaAudioIOTest : public TemporaryFolderTest {
protected:
    // Sample i of a mono ramp is i / 65536, exact in float, so positions can be read back.
    std::filesystem::path writeRamp(const std::string& name, std::int64_t frames, std::int64_t rate) {
        std::vector<float> samples;
        for (std::int64_t index = 0; index < frames; ++index) {
            samples.push_back(static_cast<float>(index) / 65536.0f);
        }
        const auto file = folder_ / name;
        MediaAudioIO::writeFloatWAV(samples, rate, 1, file);
        return file;
    }
};

TEST_F(MediaAudioIOTest, FloatWAVHeadersDescribeTheSamples) {
    struct Case {
        std::vector<float> samples;
        std::int64_t rate;
        std::int64_t channels;
        std::uint32_t writtenChannels;
        std::uint32_t writtenRate;
    };
    const std::vector<Case> cases = {
        {{}, 16000, 1, 1, 16000},
        {{0.5f, -0.25f, 1.5f, 0.0f}, 48000, 2, 2, 48000},
        {{0.125f}, 0, 0, 1, 1},
    };
    for (const Case& testCase : cases) {
        const auto file = folder_ / "out.wav";
        MediaAudioIO::writeFloatWAV(testCase.samples, testCase.rate, testCase.channels, file);
        const std::string bytes = fileContents(file);
        const auto dataBytes = static_cast<std::uint32_t>(testCase.samples.size() * 4);
        ASSERT_EQ(bytes.size(), 44 + dataBytes);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(littleEndian(bytes, 4, 4), 36 + dataBytes);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(littleEndian(bytes, 16, 4), 16u);
        EXPECT_EQ(littleEndian(bytes, 20, 2), 3u);
        EXPECT_EQ(littleEndian(bytes, 22, 2), testCase.writtenChannels);
        EXPECT_EQ(littleEndian(bytes, 24, 4), testCase.writtenRate);
        EXPECT_EQ(littleEndian(bytes, 28, 4), testCase.writtenChannels * testCase.writtenRate * 4);
        EXPECT_EQ(littleEndian(bytes, 32, 2), testCase.writtenChannels * 4);
        EXPECT_EQ(littleEndian(bytes, 34, 2), 32u);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(littleEndian(bytes, 40, 4), dataBytes);
        // An empty vector has no storage, and memcpy may not be given a null pointer even for
        // no bytes.
        std::vector<float> samples(testCase.samples.size());
        if (dataBytes > 0) {
            std::memcpy(samples.data(), bytes.data() + 44, dataBytes);
        }
        EXPECT_EQ(samples, testCase.samples);
    }
}

TEST_F(MediaAudioIOTest, WrittenFilesAreWhatTheProbeReports) {
    std::vector<float> samples(2 * 8000, 0.25f);
    MediaAudioIO::writeFloatWAV(samples, 8000, 2, folder_ / "probe.wav");
    const nlohmann::json stream = probeMedia(folder_ / "probe.wav").at("streams").at(0);
    EXPECT_EQ(stream.at("codec_name"), "pcm_f32le");
    EXPECT_EQ(stream.at("sample_rate"), "8000");
    EXPECT_EQ(stream.at("channels"), 2);
    EXPECT_EQ(stream.at("duration"), "1.000000");
}

TEST_F(MediaAudioIOTest, ChunksHoldWholeFramesOfThePreferredSize) {
    struct Case {
        std::int64_t sampleCount;
        std::int64_t channels;
        std::int64_t preferred;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    };
    const std::vector<Case> cases = {
        {2997, 3, 1000, {{0, 999}, {999, 1998}, {1998, 2997}}},
        {131074, 2, 65536, {{0, 65536}, {65536, 131072}, {131072, 131074}}},
        {6, 3, 1, {{0, 3}, {3, 6}}},
        {0, 1, 10, {}},
    };
    for (const Case& testCase : cases) {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        MediaAudioIO::writeFloatWAV(testCase.sampleCount, 16000, testCase.channels, testCase.preferred,
                                    folder_ / "chunked.wav", [&](std::int64_t start, std::int64_t end) {
                                        ranges.emplace_back(start, end);
                                        return std::vector<float>(static_cast<std::size_t>(end - start),
                                                                  0.5f);
                                    });
        EXPECT_EQ(ranges, testCase.ranges) << testCase.sampleCount;
        EXPECT_EQ(std::filesystem::file_size(folder_ / "chunked.wav"),
                  44 + static_cast<std::uintmax_t>(testCase.sampleCount) * 4);
    }
}

TEST_F(MediaAudioIOTest, FailedWritesLeaveNoFileAndKeepAnExistingOne) {
    const auto output = folder_ / "sub" / "out.wav";
    EXPECT_EQ(
        mediaErrorOf([&] { MediaAudioIO::writeFloatWAV(std::vector<float>(7), 16000, 3, output); }),
        MediaIOError::audioEncodeFailed(output, "Sample count must contain complete interleaved frames."));
    EXPECT_TRUE(std::filesystem::is_directory(output.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(output));

    std::ofstream(output) << "previous";
    const auto shortSecondChunk = [](std::int64_t start, std::int64_t end) {
        return std::vector<float>(static_cast<std::size_t>(end - start - (start == 0 ? 0 : 1)));
    };
    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::writeFloatWAV(20, 16000, 1, 10, output, shortSecondChunk); }),
              MediaIOError::invalidBufferSize(40, 36));
    EXPECT_EQ(mediaErrorOf([&] {
                  MediaAudioIO::writeFloatWAV(1'073'741'815, 16000, 1, 10, output, shortSecondChunk);
              }),
              MediaIOError::audioEncodeFailed(output, "Float WAV output exceeds the RIFF size limit."));
    EXPECT_EQ(
        mediaErrorOf([&] { MediaAudioIO::writeFloatWAV(std::vector<float>(16384), 8000, 16384, output); }),
        MediaIOError::audioEncodeFailed(output,
                                        "Float WAV header cannot describe 16384 channels at 8000 Hz."));
    EXPECT_EQ(fileContents(output), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output.parent_path()), {}), 1);

    MediaAudioIO::writeFloatWAV(std::vector<float>(4, 1.0f), 16000, 1, output);
    EXPECT_EQ(std::filesystem::file_size(output), 60u);
}

TEST_F(MediaAudioIOTest, DecodingConvertsRateAndChannels) {
    const auto tone = folder_ / "tone.wav";
    runFixtureTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "2", "sine",
                           "440", "vol", "0.5"});

    EXPECT_EQ(MediaAudioIO::probe(tone), (MediaAudioMetadata{44100, 2, 88200, 2.0}));
    const MediaAudioBuffer mono = MediaAudioIO::decode(tone, 16000, 1);
    EXPECT_EQ(mono.sampleRate, 16000);
    EXPECT_EQ(mono.channelCount, 1);
    EXPECT_TRUE(mono.isInterleaved);
    EXPECT_LE(mono.samples.size(), 32001u);
    EXPECT_GE(mono.samples.size(), 31900u);
    EXPECT_NEAR(rms(mono.samples), 0.5 / std::sqrt(2.0), 0.01);

    const MediaAudioBuffer same = MediaAudioIO::decode(tone, 44100, 2);
    EXPECT_EQ(same.samples.size(), 2u * 88200);
    const MediaAudioBuffer floor = MediaAudioIO::decode(tone, 0, 0);
    EXPECT_EQ(floor.sampleRate, 1);
    EXPECT_EQ(floor.channelCount, 1);
    EXPECT_LE(floor.samples.size(), 3u);
}

TEST_F(MediaAudioIOTest, FloatFilesAtTheTargetFormatComeBackUnchanged) {
    const auto ramp = writeRamp("ramp.wav", 1000, 16000);
    const MediaAudioBuffer decoded = MediaAudioIO::decode(ramp, 16000, 1);
    ASSERT_EQ(decoded.samples.size(), 1000u);
    for (std::size_t index = 0; index < decoded.samples.size(); ++index) {
        ASSERT_EQ(decoded.samples[index], static_cast<float>(index) / 65536.0f);
    }
}

TEST_F(MediaAudioIOTest, EmptyUnreadableAndMissingFilesFailWithTheirPath) {
    const auto empty = folder_ / "empty.wav";
    MediaAudioIO::writeFloatWAV(std::vector<float>(), 16000, 1, empty);
    std::ofstream(folder_ / "junk.wav") << "certainly not audio";

    EXPECT_EQ(MediaAudioIO::probe(empty), (MediaAudioMetadata{16000, 1, 0, 0.0}));
    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::decode(empty, 16000, 1); }),
              MediaIOError::audioDecodeFailed(empty, "Audio file is empty."));
    for (const auto& file : {folder_ / "junk.wav", folder_ / "missing.wav"}) {
        const MediaIOError error = mediaErrorOf([&] { MediaAudioIO::decode(file, 16000, 1); });
        EXPECT_EQ(error.errorCase(), MediaIOErrorCase::audioDecodeFailed);
        EXPECT_EQ(error.path(), file);
        EXPECT_FALSE(error.detail().empty());
    }
}

TEST_F(MediaAudioIOTest, SegmentsStartAtTheFloorFrameAndStopAtTheEnd) {
    const auto ramp = writeRamp("ramp.wav", 48000, 48000);
    const auto expectRamp = [](const MediaAudioBuffer& buffer, std::int64_t first, std::int64_t count) {
        ASSERT_EQ(buffer.samples.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(buffer.samples.front(), static_cast<float>(first) / 65536.0f);
        EXPECT_EQ(buffer.samples.back(), static_cast<float>(first + count - 1) / 65536.0f);
    };

    expectRamp(MediaAudioIO::decodeSegment(ramp, 0.5, 0.25, 48000, 1), 24000, 12000);
    expectRamp(MediaAudioIO::decodeSegment(ramp, 0.9, 0.5, 48000, 1), 43200, 4800);
    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::decodeSegment(ramp, 1.0, 0.1, 48000, 1); }),
              MediaIOError::audioDecodeFailed(ramp, "Start time is beyond the end of the audio stream."));
    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::decodeSegment(ramp, 1e300, 0.1, 48000, 1); }).detail(),
              "Start time is beyond the end of the audio stream.");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> invalid = {
        {-0.1, 1}, {0, 0}, {0, -1}, {nan, 1}, {0, infinity}};
    for (const auto& [start, duration] : invalid) {
        const MediaIOError error = mediaErrorOf(
            [&] { MediaAudioIO::decodeSegment(folder_ / "missing.wav", start, duration, 16000, 1); });
        EXPECT_EQ(error.errorCase(), MediaIOErrorCase::invalidAudioRange) << start << " " << duration;
    }
}

TEST_F(MediaAudioIOTest, AACInMPEG4IsReadThroughLibav) {
    const auto music = folder_ / "tone.m4a";
    runFixtureTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "aevalsrc=0.4*t*sin(2*PI*440*t)|0.4*t*sin(2*PI*440*t):s=44100:d=2", "-c:a",
                              "aac", "file:" + music.string()});

    const MediaAudioMetadata metadata = MediaAudioIO::probe(music);
    EXPECT_EQ(metadata.sampleRate, 44100);
    EXPECT_EQ(metadata.channelCount, 2);
    EXPECT_NEAR(static_cast<double>(metadata.frameCount), 88200, 2048);

    const MediaAudioBuffer whole = MediaAudioIO::decode(music, 16000, 1);
    EXPECT_NEAR(static_cast<double>(whole.samples.size()), 32000, 800);
    // The amplitude grows as 0.4 t, so the loudness tells which interval was read.
    EXPECT_NEAR(rms(whole.samples), 0.3266, 0.01);

    const MediaAudioBuffer segment = MediaAudioIO::decodeSegment(music, 1.0, 0.5, 16000, 1);
    EXPECT_NEAR(static_cast<double>(segment.samples.size()), 8000, 2);
    EXPECT_NEAR(rms(segment.samples), 0.3559, 0.01);
}

TEST_F(MediaAudioIOTest, AACStreamsThatSwitchChannelCountKeepTheFirstCount) {
    const auto encode = [&](const std::string& name, const std::string& channels) {
        const auto file = folder_ / name;
        runFixtureTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1", "-ac", channels, "-c:a", "aac",
                                  "-f", "adts", "file:" + file.string()});
        return fileContents(file);
    };
    const std::string stereo = encode("stereo.aac", "2");
    const std::string mono = encode("mono.aac", "1");
    struct Case {
        std::string name;
        std::string bytes;
        std::int64_t channels;
    };
    const std::vector<Case> cases = {{"stereo-then-mono.aac", stereo + mono, 2},
                                     {"mono-then-stereo.aac", mono + stereo, 1}};
    for (const Case& testCase : cases) {
        const auto file = folder_ / testCase.name;
        std::ofstream(file, std::ios::binary) << testCase.bytes;
        EXPECT_EQ(MediaAudioIO::probe(file).channelCount, testCase.channels) << testCase.name;

        const MediaAudioBuffer buffer = MediaAudioIO::decode(file, 44100, testCase.channels);
        const auto channels = static_cast<std::size_t>(testCase.channels);
        ASSERT_EQ(buffer.samples.size() % channels, 0u) << testCase.name;
        const std::size_t frames = buffer.samples.size() / channels;
        EXPECT_NEAR(static_cast<double>(frames), 88200, 4096) << testCase.name;
        // Every channel of both halves carries the tone (the 0.354 of the source, give or take the
        // 3 dB a mix to another channel count applies); misframed samples would scatter it.
        for (const std::size_t half : {std::size_t{0}, frames / 2}) {
            for (std::size_t channel = 0; channel < channels; ++channel) {
                std::vector<float> part;
                for (std::size_t frame = half + 4096; frame < half + frames / 2 - 4096; ++frame) {
                    part.push_back(buffer.samples[frame * channels + channel]);
                }
                const double level = rms(part);
                EXPECT_GT(level, 0.2) << testCase.name << " from " << half << " channel " << channel;
                EXPECT_LT(level, 0.6) << testCase.name << " from " << half << " channel " << channel;
            }
        }
    }
}

TEST_F(MediaAudioIOTest, AFLACHeaderClaimingBillionsOfFramesIsReadToItsRealEnd) {
    const auto flac = folder_ / "tone.flac";
    runFixtureTool("sox",
                   {"-n", "-r", "8000", "-c", "1", "-b", "16", flac.string(), "synth", "1", "sine", "440"});
    std::string bytes = fileContents(flac);
    // STREAMINFO follows "fLaC" and its block header; the total sample count is the low 36 bits
    // of its bytes 10 to 17.
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    const std::uint64_t claimed = 4'000'000'000;
    std::uint64_t field = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        field = (field << 8) | static_cast<std::uint8_t>(bytes[18 + index]);
    }
    field = (field & ~((std::uint64_t{1} << 36) - 1)) | claimed;
    for (std::size_t index = 0; index < 8; ++index) {
        bytes[18 + index] = static_cast<char>(field >> (8 * (7 - index)));
    }
    std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(MediaAudioIO::probe(flac).frameCount, static_cast<std::int64_t>(claimed));

    const MediaAudioBuffer stereo = MediaAudioIO::decode(flac, 8000, 2);
    EXPECT_EQ(stereo.samples.size(), 2u * 8000);
    // Memory follows what was read, not what the header claimed.
    EXPECT_LT(stereo.samples.capacity(), std::size_t{1} << 24);
}

TEST_F(MediaAudioIOTest, ARateOfAFewHertzIsNotBlownUpToTheTarget) {
    const auto slow = writeRamp("slow.wav", 2000, 1);

    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::decode(slow, 16000, 1); }),
              MediaIOError::audioDecodeFailed(slow, "Audio at 1 Hz cannot be converted to 16000 Hz."));
    EXPECT_EQ(mediaErrorOf([&] { MediaAudioIO::decodeSegment(slow, 0, 10, 257, 1); }).detail(),
              "Audio at 1 Hz cannot be converted to 257 Hz.");
    EXPECT_NEAR(static_cast<double>(MediaAudioIO::decodeSegment(slow, 0, 10, 256, 1).samples.size()), 2560,
                2);
}

TEST_F(MediaAudioIOTest, PlaylistsFIFOsAndFoldersAreRefusedWithoutReadingThrough) {
    const auto music = folder_ / "secret.m4a";
    runFixtureTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*440*t):s=44100:d=1",
                   "-c:a", "aac", "file:" + music.string()});
    const auto playlist = folder_ / "playlist.m4a";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsecret.m4a\n#EXT-X-ENDLIST\n";
    const auto fifo = folder_ / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const auto& file : {playlist, fifo, folder_}) {
        fifotest::callWithoutWaitingOnFifo(fifo, [&] {
            const MediaIOError error = mediaErrorOf([&] { MediaAudioIO::decode(file, 16000, 1); });
            EXPECT_EQ(error.errorCase(), MediaIOErrorCase::audioDecodeFailed) << file;
            EXPECT_EQ(error.path(), file);
        });
    }
}

}  // namespace
}  // namespace zandrel
