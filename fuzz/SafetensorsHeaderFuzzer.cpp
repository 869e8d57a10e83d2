#include <cstddef>
#include <cstdint>

#include "MemoryFile.hpp"
#include "weights/SafetensorsHeader.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::fuzzing::require;
    try {
        const auto header = zandrel::SafetensorsHeader::parse(
            {reinterpret_cast<const std::byte*>(data), size}, "fuzz.safetensors");
        for (const auto& [name, tensor] : header.tensors) {
            require(header.dataOffset <= tensor.startOffset && tensor.startOffset <= tensor.endOffset &&
                    tensor.endOffset <= size);
            if (const auto elementSize = zandrel::elementByteCount(tensor.dataType)) {
                require(tensor.elementCount() * *elementSize ==
                        static_cast<std::int64_t>(tensor.endOffset - tensor.startOffset));
            }
        }
    } catch (const zandrel::SafetensorsStreamingLoaderError&) {
    }
    return 0;
}
