#include <cstddef>
#include <cstdint>

#include "ImageFuzzerSupport.hpp"
#include "media/TIFFImageDecoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::checkedDecode([&] { return TIFFImageDecoder::decode(bytes, "fuzz.tif"); },
                           TIFFImageDecoder::size(bytes));
    return 0;
}
