#include <cstddef>
#include <cstdint>

#include "MemoryFile.hpp"
#include "weights/ONNXInitializerArchive.hpp"
#include "weights/ONNXInitializerError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::fuzzing::require;
    const zandrel::fuzzing::MemoryFile file(data, size);
    try {
        const zandrel::ONNXInitializerArchive archive(file.path());
        for (const zandrel::ONNXTensorDescriptor& tensor : archive.tensors()) {
            require(!tensor.name.empty() && tensor.rawDataRange.end <= size);
            require(static_cast<std::int64_t>(archive.rawData(tensor).size()) == tensor.byteCount());
        }
    } catch (const zandrel::ONNXInitializerError&) {
    }
    return 0;
}
