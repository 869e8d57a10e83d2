#include "media/ZandrelJPEG.hpp"

// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "media/ImageDecodeLimit.hpp"

// The library reports fatal errors by calling a routine that must not return; the only way back
// is a non-local jump. So nothing here may own a resource through a destructor: the decoder state
// and the pixel buffer are plain allocations freed on the one clean-up path, and no object with a
// non-trivial destructor is alive between setjmp and a possible longjmp.
namespace zandrel {

namespace {

struct DecoderState {
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errorManager;
    std::jmp_buf jumpTarget;
    std::uint8_t* pixels;
    std::int32_t status;
    bool decompressorCreated;
};

[[noreturn]] void jumpBackToShim(j_common_ptr common) {
    auto* state = static_cast<DecoderState*>(common->client_data);
    std::longjmp(state->jumpTarget, 1);
}

// Warnings and corrupt-data notices must neither print nor stop decoding.
void discardMessage(j_common_ptr) {}

// The library's memory source would pad a truncated file with a fake end-of-image marker and
// decode gray; a cut-off file must fail instead.
boolean refuseToRefill(j_decompress_ptr decompressor) {
    ERREXIT(decompressor, JERR_INPUT_EOF);
    return FALSE;
}

void rewriteCMYKRow(std::uint8_t* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
        const unsigned k = pixel[3];
        pixel[0] = static_cast<std::uint8_t>((pixel[0] * k + 127) / 255);
        pixel[1] = static_cast<std::uint8_t>((pixel[1] * k + 127) / 255);
        pixel[2] = static_cast<std::uint8_t>((pixel[2] * k + 127) / 255);
        pixel[3] = 255;
    }
}

DecoderState* createState() {
    auto* state = static_cast<DecoderState*>(std::calloc(1, sizeof(DecoderState)));
    if (state == nullptr) {
        return nullptr;
    }
    state->status = zandrel_jpeg_invalid_input;
    state->decompressor.err = jpeg_std_error(&state->errorManager);
    state->errorManager.error_exit = jumpBackToShim;
    state->errorManager.output_message = discardMessage;
    state->decompressor.client_data = state;
    return state;
}

// Must run before the library can fail, with the jump target already set.
void attachInput(DecoderState* state, const std::uint8_t* data, std::uint64_t length) {
    jpeg_create_decompress(&state->decompressor);
    state->decompressorCreated = true;
    jpeg_mem_src(&state->decompressor, data, static_cast<unsigned long>(length));
    state->decompressor.src->fill_input_buffer = refuseToRefill;
}

std::int32_t releaseState(DecoderState* state) {
    const std::int32_t status = state->status;
    if (state->decompressorCreated) {
        jpeg_destroy_decompress(&state->decompressor);
    }
    std::free(state->pixels);
    std::free(state);
    return status;
}

void decodeInto(DecoderState* state, zandrel_jpeg_image* out) {
    jpeg_decompress_struct& decompressor = state->decompressor;
    jpeg_read_header(&decompressor, TRUE);
    if (decompressor.data_precision != 8) {
        state->status = zandrel_jpeg_unsupported_precision;
        return;
    }
    if (!ImageDecodeLimit::admits(decompressor.image_width, decompressor.image_height)) {
        state->status = zandrel_jpeg_too_large;
        return;
    }
    const bool cmyk = decompressor.jpeg_color_space == JCS_CMYK || decompressor.jpeg_color_space == JCS_YCCK;
    decompressor.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    decompressor.dct_method = JDCT_ISLOW;
    decompressor.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&decompressor);

    const std::uint64_t width = decompressor.output_width;
    const std::uint64_t height = decompressor.output_height;
    if (width == 0 || height == 0 || width > UINT64_MAX / height / 4) {
        state->status = zandrel_jpeg_invalid_input;
        return;
    }
    const std::uint64_t rowBytes = width * 4;
    state->pixels = static_cast<std::uint8_t*>(std::malloc(rowBytes * height));
    if (state->pixels == nullptr) {
        state->status = zandrel_jpeg_out_of_memory;
        return;
    }
    while (decompressor.output_scanline < height) {
        std::uint8_t* row = state->pixels + decompressor.output_scanline * rowBytes;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&decompressor, rows, 1);
        if (cmyk) {
            rewriteCMYKRow(row, static_cast<std::uint32_t>(width));
        }
    }
    jpeg_finish_decompress(&decompressor);

    out->pixels = state->pixels;
    out->length = rowBytes * height;
    out->width = static_cast<std::uint32_t>(width);
    out->height = static_cast<std::uint32_t>(height);
    state->pixels = nullptr;
    state->status = zandrel_jpeg_decoded;
}

}  // namespace

std::int32_t zandrel_jpeg_decode(const std::uint8_t* data, std::uint64_t length, zandrel_jpeg_image* out) {
    *out = zandrel_jpeg_image{nullptr, 0, 0, 0};
    if (length < 2) {
        return zandrel_jpeg_invalid_input;
    }
    DecoderState* state = createState();
    if (state == nullptr) {
        return zandrel_jpeg_out_of_memory;
    }
    if (setjmp(state->jumpTarget) == 0) {
        attachInput(state, data, length);
        decodeInto(state, out);
    }
    return releaseState(state);
}

void zandrel_jpeg_release(zandrel_jpeg_image* out) {
    std::free(out->pixels);
    *out = zandrel_jpeg_image{nullptr, 0, 0, 0};
}

std::int32_t zandrel_jpeg_read_size(const std::uint8_t* data, std::uint64_t length, std::uint32_t* width,
                                    std::uint32_t* height) {
    *width = 0;
    *height = 0;
    if (length < 2) {
        return zandrel_jpeg_invalid_input;
    }
    DecoderState* state = createState();
    if (state == nullptr) {
        return zandrel_jpeg_out_of_memory;
    }
    if (setjmp(state->jumpTarget) == 0) {
        attachInput(state, data, length);
        jpeg_read_header(&state->decompressor, TRUE);
        *width = state->decompressor.image_width;
        *height = state->decompressor.image_height;
        state->status = zandrel_jpeg_decoded;
    }
    return releaseState(state);
}

}  // namespace zandrel
