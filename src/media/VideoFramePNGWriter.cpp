#include "media/VideoFramePNGWriter.hpp"

#include <png.h>

#include <algorithm>
#include <new>
#include <string>

#include "media/MediaIOError.hpp"
#include "platform/AtomicFile.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zandrel {

namespace {

// Written beside the final name and renamed onto it, so that a failure leaves no partial frame
// and a link already there is replaced rather than followed. Frames are working files: no flush.
bool writeWhole(const std::filesystem::path& file, const std::string& bytes) {
    try {
        writeFileAtomically(file, bytes, std::nullopt, AtomicWriteDurability::unsynchronized);
        return true;
    } catch (const AtomicFileError&) {
        return false;
    }
}

// Pixel (x, y) of the upright picture comes from this pixel of the stored one.
std::vector<std::uint8_t> rotated(const std::vector<std::uint8_t>& stored, std::int64_t width,
                                  std::int64_t height, int rotationDegrees) {
    std::vector<std::uint8_t> turned(stored.size());
    const std::int64_t turnedWidth = rotationDegrees % 180 == 0 ? width : height;
    const std::int64_t turnedHeight = rotationDegrees % 180 == 0 ? height : width;
    for (std::int64_t y = 0; y < turnedHeight; ++y) {
        for (std::int64_t x = 0; x < turnedWidth; ++x) {
            std::int64_t sourceX = x;
            std::int64_t sourceY = y;
            if (rotationDegrees == 90) {
                sourceX = y;
                sourceY = height - 1 - x;
            } else if (rotationDegrees == 180) {
                sourceX = width - 1 - x;
                sourceY = height - 1 - y;
            } else if (rotationDegrees == 270) {
                sourceX = width - 1 - y;
                sourceY = x;
            }
            std::copy_n(stored.data() + (sourceY * width + sourceX) * 3, 3,
                        turned.data() + (y * turnedWidth + x) * 3);
        }
    }
    return turned;
}

struct PNGOutput {
    std::string bytes;
    bool failed = false;
};

void appendToOutput(png_structp png, png_bytep data, png_size_t size) {
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    try {
        output->bytes.append(reinterpret_cast<const char*>(data), size);
    } catch (...) {
        output->failed = true;
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// libpng reports failures by long jump, so nothing here may need a destructor between setjmp and
// the end of the function.
bool encodeRGBPNG(const std::uint8_t* rgb, std::int64_t width, std::int64_t height, PNGOutput& output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, appendToOutput, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (std::int64_t y = 0; y < height; ++y) {
        png_write_row(png, rgb + y * width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return !output.failed;
}

}  // namespace

VideoFramePNGWriter::VideoFramePNGWriter(std::size_t processorCount) {
    const std::size_t threads = std::clamp<std::size_t>(processorCount, 1, maximumFramesInFlight);
    workers_.reserve(threads);
    for (std::size_t index = 0; index < threads; ++index) {
        workers_.emplace_back([this] { work(); });
    }
}

VideoFramePNGWriter::~VideoFramePNGWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

std::vector<std::uint8_t> VideoFramePNGWriter::rgbPixels(const AVFrame& frame, int rotationDegrees,
                                                         libav::ScaleContext& scaler, std::int64_t& width,
                                                         std::int64_t& height) {
    const int storedWidth = frame.width;
    const int storedHeight = frame.height;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    scaler.reset(sws_getCachedContext(scaler.release(), storedWidth, storedHeight, format, storedWidth,
                                      storedHeight, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                      nullptr));
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(format);
        throw MediaIOError::videoOperationFailed("Unsupported decoded pixel format " +
                                                 std::string(name != nullptr ? name : "unknown") + ".");
    }
    // The frame's own matrix and range, as players use them; unknown ones fall back to BT.601.
    const int colorspace = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const int* coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(scaler.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(storedWidth) * storedHeight * 3);
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {storedWidth * 3, 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, storedHeight, planes, strides);
    const bool swapped = rotationDegrees % 180 != 0;
    width = swapped ? storedHeight : storedWidth;
    height = swapped ? storedWidth : storedHeight;
    if (rotationDegrees == 0) {
        return pixels;
    }
    return rotated(pixels, storedWidth, storedHeight, rotationDegrees);
}

void VideoFramePNGWriter::write(const AVFrame& frame, int rotationDegrees,
                                const std::filesystem::path& file) {
    libav::Frame reference(av_frame_clone(&frame));
    if (!reference) {
        throw std::bad_alloc();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() + busy_ < maximumFramesInFlight || failure_; });
    throwFailure();
    queue_.push_back(Job{std::move(reference), rotationDegrees, file});
    peakFramesInFlight_ = std::max(peakFramesInFlight_, queue_.size() + busy_);
    lock.unlock();
    changed_.notify_all();
}

void VideoFramePNGWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (queue_.empty() && busy_ == 0) || failure_; });
    throwFailure();
}

std::size_t VideoFramePNGWriter::peakFramesInFlight() {
    const std::lock_guard lock(mutex_);
    return peakFramesInFlight_;
}

void VideoFramePNGWriter::throwFailure() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void VideoFramePNGWriter::work() {
    libav::ScaleContext scaler;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        changed_.notify_all();
        std::exception_ptr failure;
        try {
            std::int64_t width = 0;
            std::int64_t height = 0;
            const std::vector<std::uint8_t> pixels =
                rgbPixels(*job.frame, job.rotationDegrees, scaler, width, height);
            job.frame.reset();
            PNGOutput encoded;
            if (!encodeRGBPNG(pixels.data(), width, height, encoded) ||
                !writeWhole(job.file, encoded.bytes)) {
                throw MediaIOError::imageEncodeFailed(job.file);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        --busy_;
        if (failure && !failure_) {
            failure_ = failure;
        }
        changed_.notify_all();
    }
}

}  // namespace zandrel
