#include "media/MediaAudioIO.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "media/FFmpegMediaIO.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaTemporaryFile.hpp"
#include "media/PlatformMediaAudioIO.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

constexpr std::int64_t wholeArrayChunkSamples = 65536;
constexpr std::int64_t largestDataBytes = 4294967256;
constexpr std::int64_t largestHeaderValue = 4294967295;

void putLittleEndian(std::array<char, 44>& header, std::size_t offset, std::uint64_t value,
                     std::size_t bytes) {
    for (std::size_t index = 0; index < bytes; ++index) {
        header[offset + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    }
}

std::array<char, 44> floatWAVHeader(std::int64_t channels, std::int64_t sampleRate, std::int64_t dataBytes) {
    std::array<char, 44> header{};
    std::memcpy(header.data(), "RIFF", 4);
    putLittleEndian(header, 4, static_cast<std::uint64_t>(36 + dataBytes), 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLittleEndian(header, 16, 16, 4);
    putLittleEndian(header, 20, 3, 2);
    putLittleEndian(header, 22, static_cast<std::uint64_t>(channels), 2);
    putLittleEndian(header, 24, static_cast<std::uint64_t>(sampleRate), 4);
    putLittleEndian(header, 28, static_cast<std::uint64_t>(channels * sampleRate * 4), 4);
    putLittleEndian(header, 32, static_cast<std::uint64_t>(channels * 4), 2);
    putLittleEndian(header, 34, 32, 2);
    std::memcpy(header.data() + 36, "data", 4);
    putLittleEndian(header, 40, static_cast<std::uint64_t>(dataBytes), 4);
    return header;
}

void writeAll(const FileDescriptor& file, const char* data, std::size_t size,
              const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t count = ::write(file.get(), data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::filesystem::filesystem_error("write", path, lastSystemError());
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

}  // namespace

MediaAudioBuffer MediaAudioIO::decode(const std::filesystem::path& file, std::int64_t targetSampleRate,
                                      std::int64_t channels) {
    return PlatformMediaAudioIO::decode(file, targetSampleRate, channels);
}

MediaAudioMetadata MediaAudioIO::probe(const std::filesystem::path& file) {
    return PlatformMediaAudioIO::probe(file);
}

MediaAudioBuffer MediaAudioIO::decodeSegment(const std::filesystem::path& file, double startTime,
                                             double duration, std::int64_t targetSampleRate,
                                             std::int64_t channels) {
    if (!std::isfinite(startTime) || startTime < 0 || !std::isfinite(duration) || duration <= 0) {
        throw MediaIOError::invalidAudioRange(startTime, duration);
    }
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(file);
    const auto rate = static_cast<double>(reader->sampleRate());
    const std::int64_t length = reader->frameCount();
    const double startFrame = std::floor(startTime * rate);
    if (startFrame >= static_cast<double>(length)) {
        throw MediaIOError::audioDecodeFailed(file, "Start time is beyond the end of the audio stream.");
    }
    const auto start = static_cast<std::int64_t>(startFrame);
    const std::int64_t remaining = length - start;
    const double wanted = std::ceil(duration * rate);
    const std::int64_t frameCount =
        wanted < static_cast<double>(remaining) ? static_cast<std::int64_t>(wanted) : remaining;
    if (frameCount <= 0) {
        throw MediaIOError::audioDecodeFailed(file, "The requested audio interval is empty.");
    }
    reader->seek(start);
    return PlatformMediaAudioIO::readConverted(*reader, frameCount, targetSampleRate, channels, file);
}

void MediaAudioIO::writeFloatWAV(std::span<const float> samples, std::int64_t sampleRate,
                                 std::int64_t channels, const std::filesystem::path& output) {
    writeFloatWAV(static_cast<std::int64_t>(samples.size()), sampleRate, channels, wholeArrayChunkSamples,
                  output, [&](std::int64_t start, std::int64_t end) {
                      return std::vector<float>(samples.begin() + start, samples.begin() + end);
                  });
}

void MediaAudioIO::writeFloatWAV(std::int64_t sampleCount, std::int64_t sampleRate, std::int64_t channels,
                                 std::int64_t chunkSampleCount, const std::filesystem::path& output,
                                 const SampleProducer& samplesAt) {
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian floats");
    if (const std::filesystem::path parent = output.parent_path(); !parent.empty()) {
        std::filesystem::create_directories(parent);
    }
    const std::int64_t channelCount = std::max<std::int64_t>(channels, 1);
    if (sampleCount < 0 || sampleCount % channelCount != 0) {
        throw MediaIOError::audioEncodeFailed(output,
                                              "Sample count must contain complete interleaved frames.");
    }
    const std::int64_t rate = std::max<std::int64_t>(sampleRate, 1);
    if (sampleCount > largestDataBytes / 4) {
        throw MediaIOError::audioEncodeFailed(output, "Float WAV output exceeds the RIFF size limit.");
    }
    // Larger values would wrap around in the header's 16- and 32-bit fields.
    if (channelCount > 16383 || rate > largestHeaderValue || channelCount * rate * 4 > largestHeaderValue) {
        throw MediaIOError::audioEncodeFailed(output, "Float WAV header cannot describe " +
                                                          std::to_string(channelCount) + " channels at " +
                                                          std::to_string(rate) + " Hz.");
    }
    const std::array<char, 44> header = floatWAVHeader(channelCount, rate, sampleCount * 4);

    MediaTemporaryFile temporary = MediaTemporaryFile::beside(output);
    FileDescriptor file(::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.isOpen()) {
        throw std::filesystem::filesystem_error("open", temporary.path(), lastSystemError());
    }
    writeAll(file, header.data(), header.size(), temporary.path());
    const std::int64_t chunk = std::max(chunkSampleCount, channelCount) / channelCount * channelCount;
    for (std::int64_t start = 0; start < sampleCount;) {
        const std::int64_t end = std::min(start + chunk, sampleCount);
        const std::vector<float> samples = samplesAt(start, end);
        if (static_cast<std::int64_t>(samples.size()) != end - start) {
            throw MediaIOError::invalidBufferSize((end - start) * 4,
                                                  static_cast<std::int64_t>(samples.size()) * 4);
        }
        writeAll(file, reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float),
                 temporary.path());
        start = end;
    }
    if (file.close() != 0) {
        throw std::filesystem::filesystem_error("close", temporary.path(), lastSystemError());
    }
    temporary.moveOnto(output);
}

void MediaAudioIO::transcode(const std::filesystem::path& input, const std::filesystem::path& output,
                             const std::string& format) {
    FFmpegMediaIO::transcodeAudio(input, output, format);
}

}  // namespace zandrel
