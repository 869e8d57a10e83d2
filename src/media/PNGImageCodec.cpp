#include "media/PNGImageCodec.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"

// libpng reports errors by a non-local jump back to the setjmp of the calling function. Each
// function that sets one keeps everything it must survive the jump in memory owned by its caller
// (the job records below) and touches no other local after setjmp, so the jump neither skips a
// destructor nor leaves a value indeterminate. For the same reason no C++ exception may unwind
// through libpng's frames: a callback catches whatever its C++ work throws, keeps it in its job
// record and leaves the C way, through png_error; the caller rethrows it after libpng returned.
namespace zandrel {

namespace {

// Deflate cannot expand one byte into more than 1032 (a 258-byte match in two bits), so image
// data needing more than that many times the whole file is certainly not in the file.
constexpr std::uint64_t maximumDeflateRatio = 1032;

[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

struct ReadJob {
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
    bool headerOnly = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool tooLarge = false;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
};

void readFromJob(png_structp png, png_bytep destination, std::size_t count) {
    auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
    if (count > job->input.size() - job->offset) {
        png_error(png, "unexpected end of data");
    }
    std::memcpy(destination, job->input.data() + job->offset, count);
    job->offset += count;
}

class ReadStructs {
public:
    ReadStructs() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~ReadStructs() { png_destroy_read_struct(&png_, &info_, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;

    bool valid() const noexcept { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const noexcept { return png_; }
    png_infop info() const noexcept { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Every stored layout ends as 8-bit RGBA: palettes and low bit depths expand, transparency
// chunks become alpha, 16-bit samples are scaled with rounding, gray is replicated.
void requestRGBA8(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// The filtered rows of the stored layout, before any expansion; interlacing only adds to them.
bool couldHoldPixels(const ReadJob& job, png_structp png, png_infop info) {
    const std::uint64_t rowBits =
        std::uint64_t{job.width} * png_get_channels(png, info) * png_get_bit_depth(png, info);
    const std::uint64_t storedBytes = ((rowBits + 7) / 8 + 1) * job.height;
    return storedBytes <= (job.input.size() + 1) * maximumDeflateRatio;
}

bool runRead(ReadJob& job) {
    ReadStructs structs;
    if (!structs.valid()) {
        return false;
    }
    if (setjmp(png_jmpbuf(structs.png())) != 0) {
        return false;
    }
    png_set_read_fn(structs.png(), &job, readFromJob);
    // Our own limit decides; libpng's default of one million pixels per side must not refuse first.
    png_set_user_limits(structs.png(), 0x7fffffff, 0x7fffffff);
    png_read_info(structs.png(), structs.info());
    job.width = png_get_image_width(structs.png(), structs.info());
    job.height = png_get_image_height(structs.png(), structs.info());
    if (job.headerOnly) {
        return true;
    }
    if (!ImageDecodeLimit::admits(job.width, job.height)) {
        job.tooLarge = true;
        return false;
    }
    if (!couldHoldPixels(job, structs.png(), structs.info())) {
        return false;
    }
    requestRGBA8(structs.png(), structs.info());
    const std::size_t rowBytes = static_cast<std::size_t>(job.width) * 4;
    if (png_get_rowbytes(structs.png(), structs.info()) != rowBytes) {
        return false;
    }
    job.pixels.resize(rowBytes * job.height);
    job.rows.resize(job.height);
    for (std::uint32_t y = 0; y < job.height; ++y) {
        job.rows[y] = job.pixels.data() + rowBytes * y;
    }
    png_read_image(structs.png(), job.rows.data());
    png_read_end(structs.png(), nullptr);
    return true;
}

struct WriteJob {
    const MediaImage* image = nullptr;
    const PNGImageCodec::ByteSink* sink = nullptr;
    std::exception_ptr sinkFailure;
    std::vector<png_const_bytep> rows;
};

void writeToJob(png_structp png, png_bytep source, std::size_t count) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    try {
        (*job->sink)(std::span<const std::uint8_t>(source, count));
    } catch (...) {
        job->sinkFailure = std::current_exception();
    }
    // Outside the handler, so that nothing of it is left to unwind when libpng jumps away.
    if (job->sinkFailure) {
        png_error(png, "the output refused the data");
    }
}

void flushNothing(png_structp) {}

class WriteStructs {
public:
    WriteStructs() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~WriteStructs() { png_destroy_write_struct(&png_, &info_); }
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;

    bool valid() const noexcept { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const noexcept { return png_; }
    png_infop info() const noexcept { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

bool runWrite(WriteJob& job) {
    WriteStructs structs;
    if (!structs.valid()) {
        return false;
    }
    if (setjmp(png_jmpbuf(structs.png())) != 0) {
        return false;
    }
    const MediaImage& image = *job.image;
    png_set_write_fn(structs.png(), &job, writeToJob, flushNothing);
    png_set_user_limits(structs.png(), 0x7fffffff, 0x7fffffff);
    png_set_IHDR(structs.png(), structs.info(), static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(structs.png(), structs.info());
    job.rows.resize(static_cast<std::size_t>(image.height()));
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (std::size_t y = 0; y < job.rows.size(); ++y) {
        job.rows[y] = image.rgba8().data() + rowBytes * y;
    }
    // libpng's prototype is not const-correct; writing never modifies the rows.
    png_write_image(structs.png(), const_cast<png_bytepp>(job.rows.data()));
    png_write_end(structs.png(), nullptr);
    return true;
}

}  // namespace

bool PNGImageCodec::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::optional<MediaImage> PNGImageCodec::decode(std::span<const std::uint8_t> bytes,
                                                const std::filesystem::path& nameForErrors) {
    ReadJob job;
    job.input = bytes;
    if (!runRead(job)) {
        if (job.tooLarge) {
            throw MediaIOError::imageTooLarge(nameForErrors, job.width, job.height);
        }
        return std::nullopt;
    }
    return MediaImage(job.width, job.height, std::move(job.pixels));
}

std::optional<MediaImageSize> PNGImageCodec::size(std::span<const std::uint8_t> bytes) {
    ReadJob job;
    job.input = bytes;
    job.headerOnly = true;
    if (!runRead(job) || job.width == 0 || job.height == 0) {
        return std::nullopt;
    }
    return MediaImageSize{job.width, job.height};
}

void PNGImageCodec::encode(const MediaImage& image, const ByteSink& sink,
                           const std::filesystem::path& nameForErrors) {
    if (image.width() > PNG_UINT_31_MAX || image.height() > PNG_UINT_31_MAX) {
        throw MediaIOError::imageEncodeFailed(nameForErrors);
    }
    WriteJob job;
    job.image = &image;
    job.sink = &sink;
    if (runWrite(job)) {
        return;
    }
    if (job.sinkFailure) {
        try {
            std::rethrow_exception(job.sinkFailure);
        } catch (const MediaIOError&) {
            throw;
        } catch (...) {
            std::throw_with_nested(MediaIOError::imageEncodeFailed(nameForErrors));
        }
    }
    throw MediaIOError::imageEncodeFailed(nameForErrors);
}

std::string PNGImageCodec::encode(const MediaImage& image, const std::filesystem::path& nameForErrors) {
    std::string output;
    encode(
        image,
        [&output](std::span<const std::uint8_t> piece) {
            output.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        },
        nameForErrors);
    return output;
}

}  // namespace zandrel
