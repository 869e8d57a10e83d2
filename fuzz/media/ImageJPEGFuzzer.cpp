#include <cstddef>
#include <cstdint>

#include "ImageFuzzerSupport.hpp"
#include "media/PillowJPEGDecoder.hpp"

// The JPEG decoder shim behind both the platform and the Pillow-exact decoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::checkedDecode([&] { return PillowJPEGDecoder::decode(bytes, "fuzz.jpg"); },
                           PillowJPEGDecoder::size(bytes));
    return 0;
}
