#pragma once

#include <cstdint>

// A thin decoder over libjpeg-turbo whose settings reproduce the pixels Pillow decodes: accurate
// integer inverse DCT, smooth chroma upsampling, the library's own YCbCr conversion and a fixed
// CMYK formula. It never prints and never aborts; every library failure becomes a status.
namespace zandrel {

// Filled by zandrel_jpeg_decode and owned by the caller until zandrel_jpeg_release.
struct zandrel_jpeg_image {
    // RGBA, 4 bytes per pixel, rows top to bottom; null when nothing was decoded.
    std::uint8_t* pixels;
    std::uint64_t length;
    std::uint32_t width;
    std::uint32_t height;
};

enum zandrel_jpeg_status : std::int32_t {
    zandrel_jpeg_decoded = 0,
    // Fewer than 2 bytes, any fatal library error (data ending early included), an empty picture.
    zandrel_jpeg_invalid_input = 1,
    zandrel_jpeg_unsupported_precision = 2,
    zandrel_jpeg_out_of_memory = 3,
    // Beyond ImageDecodeLimit; refused after the header, before any pixel memory is taken.
    zandrel_jpeg_too_large = 4,
};

// Clears `out` first; on zandrel_jpeg_decoded it holds a newly allocated picture. The input is
// only read. Any number of calls may run at once.
std::int32_t zandrel_jpeg_decode(const std::uint8_t* data, std::uint64_t length, zandrel_jpeg_image* out);

// Frees the pixels and clears the record; harmless on a cleared record.
void zandrel_jpeg_release(zandrel_jpeg_image* out);

// Reads only the header: on zandrel_jpeg_decoded, `width` and `height` hold the stored size.
std::int32_t zandrel_jpeg_read_size(const std::uint8_t* data, std::uint64_t length, std::uint32_t* width,
                                    std::uint32_t* height);

}  // namespace zandrel
