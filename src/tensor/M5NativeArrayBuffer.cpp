#include "tensor/M5NativeArrayBuffer.hpp"

#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tensor/M5NativeError.hpp"

namespace zandrel {
namespace {

std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) {
        throw std::invalid_argument("native buffer size overflows");
    }
    return result;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        throw std::invalid_argument("native buffer size overflows");
    }
    return result;
}

std::int64_t roundUp(std::int64_t value, std::int64_t multiple) {
    return checkedMultiply((checkedAdd(value, multiple - 1)) / multiple, multiple);
}

}  // namespace

std::int64_t M5NativeArrayBuffer::byteSize(const std::vector<std::int64_t>& shape, DType dtype) {
    std::int64_t size = static_cast<std::int64_t>(itemSize(dtype));
    for (const std::int64_t dimension : shape) {
        size = checkedMultiply(size, dimension);
    }
    return size;
}

std::vector<std::int64_t> M5NativeArrayBuffer::rowMajorStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i > 1; --i) {
        strides[i - 2] = strides[i - 1] * shape[i - 1];
    }
    return strides;
}

M5NativeArrayBuffer::M5NativeArrayBuffer(std::shared_ptr<M5NativeBuffer> buffer, std::int64_t offset,
                                         std::vector<std::int64_t> shape, DType dtype)
    : buffer_(std::move(buffer)), offset_(offset), shape_(std::move(shape)), dtype_(dtype) {
    for (const std::int64_t dimension : shape_) {
        if (dimension < 1) {
            throw std::invalid_argument("every dimension of a native buffer view is at least 1");
        }
    }
    if (buffer_ == nullptr || offset_ < 0 ||
        checkedAdd(offset_, byteSize(shape_, dtype_)) > buffer_->length()) {
        throw std::invalid_argument("a native buffer view must lie inside its buffer");
    }
    strides_ = rowMajorStrides(shape_);
}

M5NativeArrayBuffer::Region M5NativeArrayBuffer::noCopyRegion(std::uintptr_t address,
                                                              const std::vector<std::int64_t>& shape,
                                                              const std::vector<std::int64_t>& strides,
                                                              std::int64_t itemSize, std::int64_t pageSize) {
    Region region;
    region.base = address - address % static_cast<std::uintptr_t>(pageSize);
    region.offset = static_cast<std::int64_t>(address - region.base);
    std::int64_t span = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        span = checkedAdd(span, checkedMultiply(shape[i] - 1, strides[i]));
    }
    region.length = roundUp(checkedAdd(region.offset, checkedMultiply(span, itemSize)), pageSize);
    return region;
}

M5NativeArrayBuffer::M5NativeArrayBuffer(const at::Tensor& array, DType dtype, M5NativeDevice& device)
    : dtype_(dtype) {
    if (!array.defined() || array.numel() == 0 || array.scalar_type() != storageType(dtype)) {
        throw std::invalid_argument("a native view needs a non-empty array stored as its element type");
    }
    for (const std::int64_t stride : array.strides()) {
        if (stride < 0) {
            throw std::invalid_argument("a native view needs non-negative strides");
        }
    }
    shape_ = array.sizes().vec();
    strides_ = array.strides().vec();
    const auto address = reinterpret_cast<std::uintptr_t>(array.data_ptr());
    const Region region = noCopyRegion(address, shape_, strides_, static_cast<std::int64_t>(itemSize(dtype)),
                                       static_cast<std::int64_t>(sysconf(_SC_PAGESIZE)));
    offset_ = region.offset;
    // The buffer's release keeps the array (and so its memory) alive while the device uses it.
    buffer_ = device.makeBufferNoCopy(reinterpret_cast<std::byte*>(region.base), region.length,
                                      [owner = array]() mutable { owner.reset(); });
    if (buffer_ == nullptr) {
        throw M5NativeError(M5NativeErrorCase::bufferView,
                            "the device refused a no-copy buffer over an array");
    }
}

}  // namespace zandrel
