#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "weights/ParsedTensor.hpp"

namespace zandrel {

// Reads the data.pkl of a PyTorch checkpoint (pickle protocol 2) without executing anything: a
// small stack machine that knows only the opcodes a state dictionary of tensors needs and only
// the ordered-dictionary class, the tensor rebuild function and the typed storage classes as
// globals. Anything else is refused with a PyTorchStateDictError.
//
// A hostile stream must not be able to exhaust the stack or memory: the value stack, text
// lengths, global names, memo indices and the nesting depth of values are bounded; memoised
// values are shared, not copied, and a dictionary is copied only when a shared one is changed.
// Everything the reader builds for a stream (values, containers, the memo, copies and the tensors
// it returns) is counted in bytes against memoryLimit(stream size), so what a stream can make it
// hold is a small multiple of the stream itself, however its values are shared and changed.
class RestrictedStateDictPickle {
public:
    static constexpr std::size_t stackLimit = 100'000;
    static constexpr std::uint32_t longMemoIndexLimit = 1'000'000;
    static constexpr std::uint32_t textByteLimit = 0x100000;
    // Tuples and dictionaries inside one another; a state dictionary needs four levels.
    static constexpr std::size_t nestingLimit = 32;
    // The memory a stream may make the reader hold: a fixed allowance for small streams, then this
    // many bytes per byte of stream. A state dictionary written by torch.save, whose every value
    // is memoised, holds about 25 to 31 bytes per byte of its stream.
    static constexpr std::size_t memoryAllowance = 16 * 1024 * 1024;
    static constexpr std::size_t memoryPerStreamByte = 64;

    // What one parse held: the most bytes at any moment, and the limit it was held to.
    struct MemoryUse {
        std::size_t peakBytes = 0;
        std::size_t limitBytes = 0;
    };

    static std::size_t memoryLimit(std::size_t streamBytes) noexcept;

    // The bytes must outlive the parse; nothing is copied from them up front.
    explicit RestrictedStateDictPickle(std::span<const std::byte> data) : data_(data) {}

    // The tensors of the state dictionary, in its order. Throws PyTorchStateDictError; a stream
    // that would make the reader hold more than its memory limit is refused as malformed.
    std::vector<ParsedTensor> parse() const;
    // The same, reporting in `use` what the parse held, whether it succeeds or throws.
    std::vector<ParsedTensor> parse(MemoryUse& use) const;

private:
    std::span<const std::byte> data_;
};

}  // namespace zandrel
