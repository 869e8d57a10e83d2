#include <cstddef>
#include <cstdint>

#include "ImageFuzzerSupport.hpp"
#include "media/PNGImageCodec.hpp"

// The PNG reader, and the writer on whatever it read: written and read again, a picture comes
// back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto image = fuzzing::checkedDecode([&] { return PNGImageCodec::decode(bytes, "fuzz.png"); },
                                              PNGImageCodec::size(bytes));
    if (image) {
        const std::string written = PNGImageCodec::encode(*image, "fuzz.png");
        fuzzing::require(PNGImageCodec::decode(fuzzing::bytesOf(written), "fuzz.png") == image);
    }
    return 0;
}
