#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::fixtures {

// Writes pickle opcodes one by one, so tests can state exactly the stream PyTorch would write or
// a hostile variant of it.
class PickleWriter {
public:
    PickleWriter& proto(std::uint8_t protocol = 2) { return op(0x80).byte(protocol); }
    PickleWriter& mark() { return op(0x28); }
    PickleWriter& emptyTuple() { return op(0x29); }
    PickleWriter& stop() { return op(0x2E); }
    PickleWriter& binInt(std::int32_t value) { return op(0x4A).u32(static_cast<std::uint32_t>(value)); }
    PickleWriter& binInt1(std::uint8_t value) { return op(0x4B).byte(value); }
    PickleWriter& binInt2(std::uint16_t value) { return op(0x4D).byte(value & 0xFF).byte(value >> 8); }
    PickleWriter& binPersistentID() { return op(0x51); }
    PickleWriter& reduce() { return op(0x52); }
    PickleWriter& unicode(const std::string& text) { return unicodeWithLength(text, text.size()); }
    PickleWriter& unicodeWithLength(const std::string& text, std::uint32_t statedLength) {
        op(0x58).u32(statedLength);
        bytes_ += text;
        return *this;
    }
    PickleWriter& build() { return op(0x62); }
    PickleWriter& global(const std::string& module, const std::string& name) {
        op(0x63);
        bytes_ += module + "\n" + name + "\n";
        return *this;
    }
    PickleWriter& binGet(std::uint8_t index) { return op(0x68).byte(index); }
    PickleWriter& longBinGet(std::uint32_t index) { return op(0x6A).u32(index); }
    PickleWriter& binPut(std::uint8_t index) { return op(0x71).byte(index); }
    PickleWriter& longBinPut(std::uint32_t index) { return op(0x72).u32(index); }
    PickleWriter& setItem() { return op(0x73); }
    PickleWriter& tuple() { return op(0x74); }
    PickleWriter& setItems() { return op(0x75); }
    PickleWriter& emptyDictionary() { return op(0x7D); }
    PickleWriter& tuple1() { return op(0x85); }
    PickleWriter& tuple2() { return op(0x86); }
    PickleWriter& tuple3() { return op(0x87); }
    PickleWriter& newFalse() { return op(0x89); }
    PickleWriter& newTrue() { return op(0x88); }
    PickleWriter& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }

    PickleWriter& integerTuple(const std::vector<std::int64_t>& values) {
        mark();
        for (const std::int64_t value : values) {
            binInt(static_cast<std::int32_t>(value));
        }
        return tuple();
    }
    PickleWriter& orderedDictionary() { return global("collections", "OrderedDict").emptyTuple().reduce(); }
    // The persistent identifier of a storage, resolved to a storage value by BINPERSID.
    PickleWriter& storage(const std::string& storageClass, const std::string& key, std::int32_t elementCount,
                          const std::string& location = "cpu") {
        return mark()
            .unicode("storage")
            .global("torch", storageClass)
            .unicode(key)
            .unicode(location)
            .binInt(elementCount)
            .tuple()
            .binPersistentID();
    }

    std::string bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    PickleWriter& op(std::uint8_t code) { return byte(code); }
    PickleWriter& byte(std::uint32_t value) {
        bytes_.push_back(static_cast<char>(value & 0xFF));
        return *this;
    }
    PickleWriter& u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            byte(value >> shift);
        }
        return *this;
    }

    std::string bytes_;
};

struct PickledTensor {
    std::string name;
    std::string storageClass = "FloatStorage";
    std::string storageKey = "0";
    std::int32_t storageElementCount = 1;
    std::int32_t storageOffset = 0;
    std::vector<std::int64_t> shape;
    // Default: the C-contiguous strides of the shape.
    std::optional<std::vector<std::int64_t>> stride;
};

inline std::vector<std::int64_t> contiguousStride(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> stride(shape.size());
    std::int64_t running = 1;
    for (std::size_t index = shape.size(); index-- > 0;) {
        stride[index] = running;
        running *= shape[index];
    }
    return stride;
}

// A tensor rebuilt the way PyTorch pickles it: _rebuild_tensor_v2(storage, offset, shape,
// stride, requires_grad, backward_hooks).
inline PickleWriter& rebuiltTensor(PickleWriter& pickle, const PickledTensor& tensor) {
    return pickle.global("torch._utils", "_rebuild_tensor_v2")
        .mark()
        .storage(tensor.storageClass, tensor.storageKey, tensor.storageElementCount)
        .binInt(tensor.storageOffset)
        .integerTuple(tensor.shape)
        .integerTuple(tensor.stride.value_or(contiguousStride(tensor.shape)))
        .newFalse()
        .orderedDictionary()
        .tuple()
        .reduce();
}

// A whole state-dict pickle laid out as PyTorch writes one: an OrderedDict memoised before its
// items are set, then the module-version metadata built in.
inline std::string stateDictPickle(const std::vector<PickledTensor>& tensors) {
    PickleWriter pickle;
    pickle.proto().orderedDictionary().binPut(0).mark();
    for (const PickledTensor& tensor : tensors) {
        pickle.unicode(tensor.name);
        rebuiltTensor(pickle, tensor);
    }
    pickle.setItems();
    pickle.emptyDictionary().unicode("_metadata").orderedDictionary();
    pickle.unicode("").emptyDictionary().unicode("version").binInt1(1).setItem().setItem();
    pickle.setItem().build().stop();
    return pickle.bytes();
}

}  // namespace zandrel::fixtures
