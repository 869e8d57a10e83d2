#include "media/PlatformMediaVideoReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "media/LibavVideoDecoder.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaVideoFrameRateResolver.hpp"
#include "media/VideoFramePNGWriter.hpp"
#include "platform/CancellationError.hpp"

namespace zandrel {

namespace {

constexpr double trackRateFallback = 30.0;
constexpr double twoToThe63 = 9223372036854775808.0;
// File names reserved ahead from a frame count the container claims.
constexpr std::int64_t largestReservedFrameCount = 4096;

std::optional<std::int64_t> representable(double value) {
    if (!std::isfinite(value) || value < -twoToThe63 || value >= twoToThe63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

double frameTime(std::int64_t index, const ResolvedMediaVideoFrameRate& rate) {
    return static_cast<double>(index) * static_cast<double>(rate.frameDurationValue) / rate.timescale;
}

MediaImageSize uprightSize(const AVFrame& frame, int rotationDegrees) {
    return rotationDegrees % 180 == 0 ? MediaImageSize{frame.width, frame.height}
                                      : MediaImageSize{frame.height, frame.width};
}

void checkDecodeLimits(const std::optional<MediaVideoDecodeLimits>& limits, MediaImageSize size,
                       std::int64_t frameCount) {
    if (!limits) {
        return;
    }
    const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
    std::int64_t pixels = 0;
    if (__builtin_mul_overflow(size.width, size.height, &pixels) ||
        pixels > limits->maximumPixelCountPerFrame) {
        throw MediaIOError::videoOperationFailed(
            "Video frames of " + sizeText + " pixels exceed the decode limit of " +
            std::to_string(limits->maximumPixelCountPerFrame) + " pixels per frame.");
    }
    std::int64_t total = 0;
    if (__builtin_mul_overflow(pixels, frameCount, &total) || total > limits->maximumAggregatePixelCount) {
        throw MediaIOError::videoOperationFailed("Video of " + std::to_string(frameCount) + " frames at " +
                                                 sizeText + " pixels exceeds the decode limit of " +
                                                 std::to_string(limits->maximumAggregatePixelCount) +
                                                 " pixels in all.");
    }
}

void createFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
}

// Gives the frame on screen at each of a rising series of instants. Container timestamps are
// rounded to their time base, so a frame counts as shown at an instant when it starts no later
// than `tolerance` after it; with half a frame of tolerance each instant of a constant-rate clip
// finds its own frame.
class FrameCursor {
public:
    FrameCursor(LibavVideoDecoder& decoder, double frameDuration, double tolerance)
        : decoder_(decoder),
          frameDuration_(frameDuration),
          tolerance_(tolerance),
          current_(libav::makeFrame()),
          next_(libav::makeFrame()) {}

    // Nothing when the stream holds no decodable frame at all. Past the end, the last frame stays
    // on screen.
    const AVFrame* at(double instant, bool mayJump) {
        if (mayJump && hasCurrent_ && decoder_.skipAhead(instant, currentTime_)) {
            hasCurrent_ = false;
            hasNext_ = false;
            ended_ = false;
        }
        if (!hasCurrent_) {
            if (!pull(*current_, currentTime_)) {
                return nullptr;
            }
            hasCurrent_ = true;
        }
        while (true) {
            if (!hasNext_) {
                if (ended_ || !pull(*next_, nextTime_)) {
                    ended_ = true;
                    break;
                }
                hasNext_ = true;
            }
            if (nextTime_ > instant + tolerance_) {
                break;
            }
            std::swap(current_, next_);
            currentTime_ = nextTime_;
            hasNext_ = false;
        }
        return current_.get();
    }

    // Whether the stream ended before `instant`: the frame at() gave is the last one, and a frame
    // following it by a frame's duration would already be shown. Only the container's claimed
    // length would put frames there, and those are not invented.
    bool endedBefore(double instant) const {
        return ended_ && !hasNext_ && currentTime_ + frameDuration_ <= instant + tolerance_;
    }

private:
    bool pull(AVFrame& frame, double& time) {
        if (!decoder_.decodeNext(frame)) {
            return false;
        }
        // A frame without a timestamp follows the previous one by a frame's duration.
        time = decoder_.timeOf(frame).value_or(lastTime_ + frameDuration_);
        lastTime_ = time;
        return true;
    }

    LibavVideoDecoder& decoder_;
    double frameDuration_;
    double tolerance_;
    libav::Frame current_;
    libav::Frame next_;
    double currentTime_ = 0;
    double nextTime_ = 0;
    double lastTime_ = 0;
    bool hasCurrent_ = false;
    bool hasNext_ = false;
    bool ended_ = false;
};

[[noreturn]] void failNoFrame(const std::filesystem::path& video) {
    throw MediaIOError::videoOperationFailed("No frame could be decoded from video: " + video.string());
}

std::vector<std::int64_t> frameRateIndices(double sourceRate, double samplingRate, std::int64_t target,
                                           std::int64_t sourceCount, std::int64_t maximumFrames) {
    const std::int64_t instants = std::max<std::int64_t>(1, target);
    const std::int64_t count = std::min(instants, maximumFrames);
    const std::int64_t last = sourceCount - 1;
    std::vector<std::int64_t> indices;
    indices.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t step =
            maximumFrames >= instants
                ? i
                : static_cast<std::int64_t>(static_cast<double>(instants - 1) * static_cast<double>(i) /
                                            static_cast<double>(std::max<std::int64_t>(count - 1, 1)));
        const auto index = static_cast<std::int64_t>(sourceRate * static_cast<double>(step) / samplingRate);
        indices.push_back(std::min(last, index));
    }
    return indices;
}

VideoFrameSequence timestampFrames(LibavVideoDecoder& decoder, const std::filesystem::path& folder,
                                   double samplingRate, std::int64_t maximumFrames,
                                   const std::stop_token& stopToken) {
    createFolder(folder);
    VideoFramePNGWriter writer;
    libav::Frame frame = libav::makeFrame();
    std::vector<std::filesystem::path> files;
    std::vector<std::int64_t> readPositions;
    std::int64_t written = 0;
    std::int64_t read = 0;
    MediaImageSize size;
    while (written < maximumFrames && decoder.decodeNext(*frame)) {
        throwIfCancelled(stopToken);
        const std::optional<double> time = decoder.timeOf(*frame);
        if (!time || !std::isfinite(*time) ||
            static_cast<double>(written) / samplingRate > *time + 0.000001) {
            ++read;
            continue;
        }
        std::filesystem::path file = folder / PlatformMediaVideoReader::frameFileName(written);
        writer.write(*frame, 0, file);
        files.push_back(std::move(file));
        readPositions.push_back(read);
        size = uprightSize(*frame, 0);
        ++written;
        ++read;
    }
    writer.finish();
    if (written == 0) {
        throw MediaIOError::videoOperationFailed("No frames sampled from video.");
    }
    return VideoFrameSequence(std::move(files), std::max(samplingRate, 1.0), size.width, size.height,
                              std::move(readPositions));
}

}  // namespace

std::string PlatformMediaVideoReader::frameFileName(std::int64_t index) {
    char name[48];
    std::snprintf(name, sizeof(name), "frame_%05lld.png", static_cast<long long>(index));
    return name;
}

VideoFrameSequence PlatformMediaVideoReader::extractFrames(
    const std::filesystem::path& video, const std::filesystem::path& folder,
    std::optional<std::int64_t> endFrame, const std::optional<MediaVideoDecodeLimits>& decodeLimits,
    const SequenceValidator& validateDecodedSequence) {
    LibavVideoDecoder decoder(video);
    const ResolvedMediaVideoFrameRate rate =
        MediaVideoFrameRateResolver::resolve(decoder.nominalFrameRate(), trackRateFallback);

    const std::optional<std::int64_t> estimate =
        representable(std::nearbyint(rate.framesPerSecond * decoder.durationSeconds()));
    const bool estimateUsable = estimate && *estimate >= 1;
    std::int64_t frameCount = 0;
    if (endFrame) {
        if (*endFrame < 0 || *endFrame == std::numeric_limits<std::int64_t>::max()) {
            throw MediaIOError::videoOperationFailed("Invalid end frame " + std::to_string(*endFrame) + ".");
        }
        frameCount = estimateUsable ? std::min(*estimate, *endFrame + 1) : *endFrame + 1;
    } else if (estimateUsable) {
        frameCount = *estimate;
    } else {
        throw MediaIOError::videoOperationFailed("Video frame count is not finite or representable.");
    }

    const auto validate = [&](MediaImageSize size) {
        checkDecodeLimits(decodeLimits, size, frameCount);
        if (validateDecodedSequence) {
            validateDecodedSequence(size.width, size.height, frameCount);
        }
    };
    if (validateDecodedSequence || decodeLimits) {
        const MediaImageSize display = decoder.displaySize();
        if (display.width <= 0 || display.height <= 0) {
            throw MediaIOError::videoOperationFailed(
                "Video frame dimensions are not finite or representable.");
        }
        validate(display);
    }

    const double frameDuration = frameTime(1, rate);
    FrameCursor cursor(decoder, frameDuration, frameDuration / 2);
    std::optional<VideoFramePNGWriter> writer;
    std::vector<std::filesystem::path> files;
    files.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frameCount, largestReservedFrameCount)));
    MediaImageSize first;
    MediaImageSize latest;
    for (std::int64_t index = 0; index < frameCount; ++index) {
        const double instant = frameTime(index, rate);
        const AVFrame* frame = cursor.at(instant, false);
        if (frame == nullptr) {
            failNoFrame(video);
        }
        if (index > 0 && cursor.endedBefore(instant)) {
            break;
        }
        const MediaImageSize size = uprightSize(*frame, decoder.rotationDegrees());
        if (index == 0) {
            first = size;
            latest = size;
            validate(size);
            createFolder(folder);
            writer.emplace();
        } else if (size != latest) {
            latest = size;
            validate(size);
        }
        std::filesystem::path file = folder / frameFileName(index);
        writer->write(*frame, decoder.rotationDegrees(), file);
        files.push_back(std::move(file));
    }
    if (writer) {
        writer->finish();
    }
    return VideoFrameSequence(std::move(files), rate.framesPerSecond, first.width, first.height);
}

VideoFrameSequence PlatformMediaVideoReader::sampleFrames(const std::filesystem::path& video,
                                                          const std::filesystem::path& folder,
                                                          double framesPerSecond, std::int64_t maximumFrames,
                                                          MediaVideoSamplingStrategy strategy,
                                                          std::stop_token stopToken) {
    LibavVideoDecoder decoder(video);
    const ResolvedMediaVideoFrameRate rate =
        MediaVideoFrameRateResolver::resolve(decoder.nominalFrameRate(), trackRateFallback);
    const double duration = decoder.durationSeconds();
    if (!std::isfinite(duration) || duration <= 0) {
        throw MediaIOError::videoOperationFailed("Video duration is not finite or positive.");
    }
    if (strategy == MediaVideoSamplingStrategy::timestampFirstAtOrAfter) {
        return timestampFrames(decoder, folder, framesPerSecond, maximumFrames, stopToken);
    }

    const std::optional<std::int64_t> rounded = representable(std::round(rate.framesPerSecond * duration));
    const std::optional<std::int64_t> target = representable(std::trunc(framesPerSecond * duration));
    if (!rounded || !target) {
        throw MediaIOError::videoOperationFailed("Video sampling counts are not representable.");
    }
    const std::int64_t sourceCount = std::max<std::int64_t>(1, *rounded);
    const std::vector<std::int64_t> indices =
        strategy == MediaVideoSamplingStrategy::frameRate
            ? frameRateIndices(rate.framesPerSecond, framesPerSecond, *target, sourceCount, maximumFrames)
            : evenlySpacedIndices(sourceCount, std::max<std::int64_t>(1, std::min(maximumFrames, *target)));

    createFolder(folder);
    const double frameDuration = frameTime(1, rate);
    FrameCursor cursor(decoder, frameDuration, frameDuration / 2);
    VideoFramePNGWriter writer;
    std::vector<std::filesystem::path> files;
    MediaImageSize size;
    for (std::size_t position = 0; position < indices.size(); ++position) {
        const AVFrame* frame = cursor.at(frameTime(indices[position], rate), true);
        if (frame == nullptr) {
            failNoFrame(video);
        }
        std::filesystem::path file = folder / frameFileName(static_cast<std::int64_t>(position));
        writer.write(*frame, decoder.rotationDegrees(), file);
        files.push_back(std::move(file));
        size = uprightSize(*frame, decoder.rotationDegrees());
    }
    writer.finish();
    return VideoFrameSequence(std::move(files), rate.framesPerSecond, size.width, size.height, indices);
}

std::vector<std::int64_t> PlatformMediaVideoReader::evenlySpacedIndices(std::int64_t sourceCount,
                                                                        std::int64_t requestedCount) {
    std::vector<std::int64_t> indices;
    if (requestedCount >= sourceCount) {
        for (std::int64_t index = 0; index < sourceCount; ++index) {
            indices.push_back(index);
        }
        return indices;
    }
    if (requestedCount <= 0) {
        return indices;
    }
    if (requestedCount == 1) {
        return {0};
    }
    const double step = static_cast<double>(sourceCount - 1) / static_cast<double>(requestedCount - 1);
    for (std::int64_t i = 0; i < requestedCount; ++i) {
        const auto value = static_cast<std::int64_t>(std::round(step * static_cast<double>(i)));
        if (indices.empty() || indices.back() != value) {
            indices.push_back(value);
        }
    }
    return indices;
}

bool PlatformMediaVideoReader::hasAudioTrack(const std::filesystem::path& file) noexcept {
    try {
        std::string reason;
        const libav::InputContext input = libav::openInput(file, reason);
        if (!input) {
            return false;
        }
        for (unsigned index = 0; index < input->nb_streams; ++index) {
            if (input->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

}  // namespace zandrel
