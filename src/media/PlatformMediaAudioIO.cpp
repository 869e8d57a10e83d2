#include "media/PlatformMediaAudioIO.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

// Samples read per piece, whatever the channel count the file declares.
constexpr std::int64_t readPieceSamples = std::int64_t{1} << 17;
// Frames reserved ahead from the length a header declares; a header may lie, so beyond this the
// buffer grows with what reading really finds.
constexpr std::int64_t largestReservedFrames = std::int64_t{1} << 20;
// A header may claim a rate of a few hertz, which would turn a small file into a vast and slow
// conversion; no recording is made at a rate this far below what anyone converts it to.
constexpr double largestUpsamplingRatio = 256;
// Platform buffers count frames in 32 bits; a conversion that would need more is refused.
constexpr double largestConvertedFrameCount = 4294967295.0;

void mapChannels(const std::vector<float>& samples, std::size_t from, std::size_t to,
                 std::vector<float>& mapped) {
    const std::size_t frames = samples.size() / from;
    mapped.assign(frames * to, 0.0f);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* source = samples.data() + frame * from;
        float* target = mapped.data() + frame * to;
        if (to == 1) {
            float sum = 0;
            for (std::size_t channel = 0; channel < from; ++channel) {
                sum += source[channel];
            }
            target[0] = sum / static_cast<float>(from);
        } else if (from == 1) {
            std::fill_n(target, to, source[0]);
        } else {
            std::copy_n(source, std::min(from, to), target);
        }
    }
}

struct ResamplerDeleter {
    void operator()(soxr_t resampler) const noexcept { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

// Feeds pieces of interleaved frames through one libsoxr stream and collects its output.
class StreamingResampler {
public:
    StreamingResampler(double sourceRate, double targetRate, std::size_t channels,
                       const std::filesystem::path& file)
        : ratio_(targetRate / sourceRate), channels_(channels), file_(file) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler_.reset(soxr_create(sourceRate, targetRate, static_cast<unsigned>(channels), &error, &io,
                                     &quality, nullptr));
        if (error != nullptr || !resampler_) {
            throw MediaIOError::audioDecodeFailed(
                file, error != nullptr ? error : "Failed to create audio converter.");
        }
    }

    // `frames` empty ends the stream and collects what the resampler still holds.
    void process(const std::vector<float>& frames, std::vector<float>& output) {
        const bool flushing = frames.empty();
        std::size_t offset = 0;
        const std::size_t total = frames.size() / channels_;
        while (true) {
            const std::size_t remaining = total - offset;
            const std::size_t room =
                static_cast<std::size_t>(std::ceil(static_cast<double>(remaining) * ratio_)) + 256;
            const std::size_t start = output.size();
            output.resize(start + room * channels_);
            std::size_t consumed = 0;
            std::size_t produced = 0;
            const soxr_error_t error = soxr_process(
                resampler_.get(), flushing ? nullptr : frames.data() + offset * channels_, remaining,
                flushing ? nullptr : &consumed, output.data() + start, room, &produced);
            output.resize(start + produced * channels_);
            if (error != nullptr) {
                throw MediaIOError::audioDecodeFailed(file_, error);
            }
            offset += consumed;
            if ((flushing && produced == 0) || (!flushing && offset == total && produced < room)) {
                return;
            }
        }
    }

private:
    double ratio_;
    std::size_t channels_;
    const std::filesystem::path& file_;
    Resampler resampler_;
};

}  // namespace

MediaAudioMetadata PlatformMediaAudioIO::probe(const std::filesystem::path& file) {
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(file);
    const std::int64_t rate = reader->sampleRate();
    const std::int64_t frames = reader->frameCount();
    return MediaAudioMetadata{
        rate, reader->channelCount(), frames,
        static_cast<double>(frames) / static_cast<double>(std::max<std::int64_t>(rate, 1))};
}

MediaAudioBuffer PlatformMediaAudioIO::decode(const std::filesystem::path& file,
                                              std::int64_t targetSampleRate, std::int64_t channels) {
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(file);
    // Compressed files may understate their length, so reading goes on to the real end.
    MediaAudioBuffer buffer =
        readConverted(*reader, std::numeric_limits<std::int64_t>::max(), targetSampleRate, channels, file);
    if (buffer.samples.empty()) {
        throw MediaIOError::audioDecodeFailed(file, "Audio file is empty.");
    }
    return buffer;
}

MediaAudioBuffer PlatformMediaAudioIO::readConverted(AudioFileReader& reader, std::int64_t frameCount,
                                                     std::int64_t targetSampleRate, std::int64_t channels,
                                                     const std::filesystem::path& file) {
    const std::int64_t rate = std::max<std::int64_t>(targetSampleRate, 1);
    const auto channelCount = static_cast<std::size_t>(std::max<std::int64_t>(channels, 1));
    const auto sourceChannels = static_cast<std::size_t>(reader.channelCount());
    const std::int64_t sourceRate = reader.sampleRate();
    const double ratio = static_cast<double>(rate) / static_cast<double>(sourceRate);
    if (ratio > largestUpsamplingRatio) {
        throw MediaIOError::audioDecodeFailed(file, "Audio at " + std::to_string(sourceRate) +
                                                        " Hz cannot be converted to " + std::to_string(rate) +
                                                        " Hz.");
    }

    const std::int64_t expectedFrames =
        std::min({frameCount, std::max<std::int64_t>(reader.frameCount(), 0), largestReservedFrames});
    std::vector<float> output;
    output.reserve(
        static_cast<std::size_t>(std::min(std::ceil(ratio * static_cast<double>(expectedFrames)) + 1,
                                          static_cast<double>(largestReservedFrames))) *
        channelCount);

    std::unique_ptr<StreamingResampler> resampler;
    if (sourceRate != rate) {
        resampler = std::make_unique<StreamingResampler>(static_cast<double>(sourceRate),
                                                         static_cast<double>(rate), channelCount, file);
    }
    const std::int64_t pieceFrames =
        std::max<std::int64_t>(1, readPieceSamples / static_cast<std::int64_t>(sourceChannels));
    std::vector<float> piece;
    std::vector<float> mapped;
    std::int64_t delivered = 0;
    while (delivered < frameCount) {
        piece.clear();
        const std::int64_t arrived = reader.read(std::min(pieceFrames, frameCount - delivered), piece);
        if (arrived == 0) {
            break;
        }
        delivered += arrived;
        if (static_cast<double>(delivered) * ratio > largestConvertedFrameCount) {
            throw MediaIOError::audioDecodeFailed(file, "Converted audio would exceed 4294967295 frames.");
        }
        const std::vector<float>* frames = &piece;
        if (sourceChannels != channelCount) {
            mapChannels(piece, sourceChannels, channelCount, mapped);
            frames = &mapped;
        }
        if (resampler) {
            resampler->process(*frames, output);
        } else {
            output.insert(output.end(), frames->begin(), frames->end());
        }
    }
    if (resampler && delivered > 0) {
        resampler->process({}, output);
        // At most the frames the rate ratio allows, plus one.
        const auto largest = static_cast<std::size_t>(std::floor(ratio * static_cast<double>(delivered))) + 1;
        output.resize(std::min(output.size(), largest * channelCount));
    }
    return MediaAudioBuffer(std::move(output), rate, static_cast<std::int64_t>(channelCount), true);
}

}  // namespace zandrel
