#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "media/LibavHandles.hpp"

namespace zandrel {

// Turns decoded video frames into 8-bit RGB PNG files on several processors at once: colour
// conversion and compression cost far more than decoding, so one thread would leave the decoder
// waiting. Frames are queued by reference (no pixel copy), and at most maximumFramesInFlight are
// queued or being written at once, however many processors the machine has, so memory stays
// bounded for large frames too. Compression favours speed (the "up" filter at zlib level 3):
// frame folders are working files, written by the hundred. Each file is written beside its name
// and renamed onto it, so a failed frame leaves no partial file and a link of that name is
// replaced, never written through.
class VideoFramePNGWriter {
public:
    static constexpr std::size_t maximumFramesInFlight = 4;

    // One worker per processor, at most maximumFramesInFlight.
    explicit VideoFramePNGWriter(std::size_t processorCount = std::thread::hardware_concurrency());
    // Stops the workers; frames still queued are dropped.
    ~VideoFramePNGWriter();
    VideoFramePNGWriter(const VideoFramePNGWriter&) = delete;
    VideoFramePNGWriter& operator=(const VideoFramePNGWriter&) = delete;

    // Queues `frame`, turned clockwise by `rotationDegrees`, to be written to `file`, replacing
    // any file there. Blocks while the queue is full. Throws the first failure of an earlier frame.
    void write(const AVFrame& frame, int rotationDegrees, const std::filesystem::path& file);
    // Waits until every queued frame is written; throws the first failure (MediaIOError
    // imageEncodeFailed naming the file).
    void finish();

    // The most frames that were queued or being written at the same time so far.
    std::size_t peakFramesInFlight();

    // The frame as packed RGB rows, turned clockwise by `rotationDegrees` (0, 90, 180 or 270);
    // `width` and `height` receive the turned size. `scaler` is reused between calls of one thread.
    static std::vector<std::uint8_t> rgbPixels(const AVFrame& frame, int rotationDegrees,
                                               libav::ScaleContext& scaler, std::int64_t& width,
                                               std::int64_t& height);

private:
    struct Job {
        libav::Frame frame;
        int rotationDegrees = 0;
        std::filesystem::path file;
    };

    void work();
    void throwFailure();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t busy_ = 0;
    std::size_t peakFramesInFlight_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::jthread> workers_;
};

}  // namespace zandrel
