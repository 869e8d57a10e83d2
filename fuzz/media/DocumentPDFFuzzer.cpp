#include <cstddef>
#include <cstdint>

#include "ImageFuzzerSupport.hpp"
#include "media/MediaDocumentError.hpp"
#include "media/MediaDocumentIO.hpp"

// The PDF reader with page rendering on a small pixel budget, so that each input stays cheap: it
// answers with pages or a MediaDocumentError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    constexpr std::int64_t pixelBudget = 256 * 256;
    try {
        const MediaDocument document = MediaDocumentIO::pdf({data, size}, true, pixelBudget);
        fuzzing::require(document.pageImages && document.pageImages->size() == document.pages.size() &&
                         document.renderedPixels <= pixelBudget);
    } catch (const MediaDocumentError&) {
    }
    return 0;
}
