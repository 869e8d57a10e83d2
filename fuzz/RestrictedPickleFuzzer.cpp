#include <cstddef>
#include <cstdint>

#include "MemoryFile.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/RestrictedStateDictPickle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zandrel::RestrictedStateDictPickle::MemoryUse use;
    try {
        const auto tensors =
            zandrel::RestrictedStateDictPickle({reinterpret_cast<const std::byte*>(data), size}).parse(use);
        for (const zandrel::ParsedTensor& tensor : tensors) {
            zandrel::fuzzing::require(!tensor.name.empty() && tensor.storage.elementCount >= 0);
        }
    } catch (const zandrel::PyTorchStateDictError&) {
    }
    zandrel::fuzzing::require(use.peakBytes <= use.limitBytes);
    return 0;
}
