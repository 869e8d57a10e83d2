#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tensor/DType.hpp"
#include "tensor/M5NativeBuffer.hpp"
#include "tensor/M5NativeDevice.hpp"

namespace zandrel {

// A typed, row-major or strided view of a native buffer region: what a native kernel binds for one
// array. Immutable; a view made from an array keeps that array alive for as long as its buffer lives.
class M5NativeArrayBuffer {
public:
    // A region of an existing buffer with row-major strides. Every dimension is at least 1, the offset
    // is not negative and the bytes fit in the buffer from the offset (checked, std::invalid_argument).
    M5NativeArrayBuffer(std::shared_ptr<M5NativeBuffer> buffer, std::int64_t offset,
                        std::vector<std::int64_t> shape, DType dtype);

    // `array` (stored as `dtype` says) without copying: the page-aligned memory around its elements as
    // a buffer of `device`. Throws M5NativeError bufferView when the device refuses the buffer.
    M5NativeArrayBuffer(const at::Tensor& array, DType dtype, M5NativeDevice& device);

    // The page-aligned span a no-copy buffer covers for elements at `address`.
    struct Region {
        std::uintptr_t base = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        bool operator==(const Region&) const = default;
    };
    static Region noCopyRegion(std::uintptr_t address, const std::vector<std::int64_t>& shape,
                               const std::vector<std::int64_t>& strides, std::int64_t itemSize,
                               std::int64_t pageSize);

    // Product of the dimensions times the item size, overflow-checked.
    static std::int64_t byteSize(const std::vector<std::int64_t>& shape, DType dtype);
    static std::vector<std::int64_t> rowMajorStrides(const std::vector<std::int64_t>& shape);

    const std::shared_ptr<M5NativeBuffer>& buffer() const noexcept { return buffer_; }
    std::int64_t offset() const noexcept { return offset_; }
    const std::vector<std::int64_t>& shape() const noexcept { return shape_; }
    const std::vector<std::int64_t>& strides() const noexcept { return strides_; }
    DType dtype() const noexcept { return dtype_; }

private:
    std::shared_ptr<M5NativeBuffer> buffer_;
    std::int64_t offset_ = 0;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    DType dtype_;
};

}  // namespace zandrel
