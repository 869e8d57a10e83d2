#include <cstddef>
#include <cstdint>

#include "ImageFuzzerSupport.hpp"
#include "media/OpenEXRImageDecoder.hpp"

// The EXR reader answers with a picture within the limit or one of its two named errors.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    try {
        const MediaFloatImage image = OpenEXRImageDecoder::decode({data, size}, "fuzz.exr");
        fuzzing::require(ImageDecodeLimit::admits(image.width(), image.height()));
    } catch (const MediaIOError& error) {
        fuzzing::require(error.errorCase() == MediaIOError::Case::imageMetadataFailed ||
                         error.errorCase() == MediaIOError::Case::imageTooLarge);
    }
    return 0;
}
