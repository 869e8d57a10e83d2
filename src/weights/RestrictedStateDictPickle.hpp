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
// values are shared, not copied, and a dictionary is copied only when a shared one is changed,
// with the copies charged against a budget proportional to the stream's size.
class RestrictedStateDictPickle {
public:
    static constexpr std::size_t stackLimit = 100'000;
    static constexpr std::uint32_t longMemoIndexLimit = 1'000'000;
    static constexpr std::uint32_t textByteLimit = 0x100000;
    // Tuples and dictionaries inside one another; a state dictionary needs four levels.
    static constexpr std::size_t nestingLimit = 32;

    // The bytes must outlive the parse; nothing is copied from them up front.
    explicit RestrictedStateDictPickle(std::span<const std::byte> data) : data_(data) {}

    // The tensors of the state dictionary, in its order. Throws PyTorchStateDictError.
    std::vector<ParsedTensor> parse() const;

private:
    std::span<const std::byte> data_;
};

}  // namespace zandrel
