#include <cstddef>
#include <cstdint>

#include "MemoryFile.hpp"
#include "weights/MappedStoredZIP.hpp"
#include "weights/PyTorchStateDictArchive.hpp"
#include "weights/PyTorchStateDictError.hpp"

// The ZIP reader, then the whole checkpoint validation on top of it, which also runs the pickle
// reader over whatever data.pkl the input holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::fuzzing::require;
    const zandrel::fuzzing::MemoryFile file(data, size);
    try {
        const zandrel::MappedStoredZIP zip(file.path(), true);
        for (const auto& [name, entry] : zip.entries()) {
            require(entry.dataRange.end <= size &&
                    entry.dataRange.size() == static_cast<std::size_t>(entry.uncompressedSize));
            try {
                zip.utf8Entry(name);
            } catch (const zandrel::PyTorchStateDictError&) {
            }
        }
    } catch (const zandrel::PyTorchStateDictError&) {
        return 0;
    }
    try {
        const zandrel::PyTorchStateDictArchive archive(file.path(), false);
        for (const zandrel::PyTorchTensorDescriptor& tensor : archive.tensors()) {
            require(static_cast<std::int64_t>(archive.rawData(tensor).size()) == tensor.byteCount());
        }
    } catch (const zandrel::PyTorchStateDictError&) {
    }
    return 0;
}
