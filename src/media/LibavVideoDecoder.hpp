#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/LibavHandles.hpp"
#include "media/MediaTypes.hpp"

namespace zandrel {

// Decodes the first video stream of a file in presentation order. Times are seconds from the
// stream's own start, so that a clip whose first frame is stamped late still starts at 0.
class LibavVideoDecoder {
public:
    // Throws MediaIOError videoOperationFailed "Video track missing in asset: <path>" when the
    // file cannot be read as media or holds no video stream.
    explicit LibavVideoDecoder(const std::filesystem::path& file);

    // The stream's average rate, else its base rate; 0 when the file gives neither.
    double nominalFrameRate() const noexcept { return nominalFrameRate_; }
    // The video stream's duration, else the container's; NaN when neither is known.
    double durationSeconds() const noexcept { return durationSeconds_; }
    // The stored size turned by the display rotation.
    MediaImageSize displaySize() const noexcept;
    // Clockwise turn (0, 90, 180 or 270) that shows the stored frames upright.
    int rotationDegrees() const noexcept { return rotationDegrees_; }

    // Decodes the next frame into `frame` (replacing what it held). False at the end of the stream.
    // Throws videoOperationFailed with libav's reason when decoding fails.
    bool decodeNext(AVFrame& frame);
    // Presentation time of a frame decodeNext gave; nothing when it carries no timestamp.
    std::optional<double> timeOf(const AVFrame& frame) const;
    // Moves to the key frame at or before `seconds` when the file's index shows one after
    // `afterSeconds`, so that skipping ahead decodes less; returns whether it moved.
    bool skipAhead(double seconds, double afterSeconds);

private:
    void sendNextPacket();

    std::filesystem::path file_;
    libav::InputContext input_;
    libav::CodecContext decoder_;
    libav::Packet packet_;
    AVStream* stream_ = nullptr;
    std::int64_t startTimestamp_ = 0;
    double nominalFrameRate_ = 0;
    double durationSeconds_ = 0;
    int rotationDegrees_ = 0;
    bool inputEnded_ = false;
};

}  // namespace zandrel
