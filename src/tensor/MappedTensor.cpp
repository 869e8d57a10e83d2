#include "tensor/MappedTensor.hpp"

#include <ATen/ops/empty.h>
#include <ATen/ops/from_blob.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace zandrel {

namespace {

std::string describeShape(at::IntArrayRef shape) {
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(shape[index]);
    }
    return text + "]";
}

std::size_t byteCount(at::IntArrayRef shape, DType dtype) {
    const auto invalid = [&] {
        return MappedTensorError(MappedTensorErrorCase::invalidShape,
                                 "invalid tensor shape " + describeShape(shape));
    };
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t dimension) { return dimension < 0; })) {
        throw invalid();
    }
    // An empty tensor has no bytes, however large its other dimensions are.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) {
        return 0;
    }
    std::size_t bytes = itemSize(dtype);
    for (const auto dimension : shape) {
        if (__builtin_mul_overflow(bytes, static_cast<std::size_t>(dimension), &bytes)) {
            throw invalid();
        }
    }
    return bytes;
}

}  // namespace

at::Tensor mappedTensor(const std::shared_ptr<const MappedFile>& file, ByteRange range, at::IntArrayRef shape,
                        DType dtype, std::optional<DType> castTo) {
    const std::size_t bytes = byteCount(shape, dtype);
    if (range.begin > range.end || range.end > file->size()) {
        throw MappedTensorError(MappedTensorErrorCase::outsideFile,
                                "tensor bytes " + std::to_string(range.begin) + ".." +
                                    std::to_string(range.end) + " lie outside " + file->path().string() +
                                    " (" + std::to_string(file->size()) + " bytes)");
    }
    if (range.size() != bytes) {
        throw MappedTensorError(MappedTensorErrorCase::sizeMismatch,
                                "a " + std::string(dtypeName(dtype)) + " tensor of shape " +
                                    describeShape(shape) + " needs " + std::to_string(bytes) +
                                    " bytes, not " + std::to_string(range.size()));
    }

    const auto options = at::TensorOptions().dtype(storageType(dtype));
    const std::byte* data = file->bytes(range).data();
    at::Tensor tensor;
    if (bytes == 0 || reinterpret_cast<std::uintptr_t>(data) % itemSize(dtype) != 0) {
        // Kernels read elements through typed pointers, which must be aligned; a few copied tensors
        // cost less than unaligned loads everywhere.
        tensor = at::empty(shape, options);
        if (bytes != 0) {
            std::memcpy(tensor.data_ptr(), data, bytes);
        }
    } else {
        tensor = at::from_blob(
            const_cast<std::byte*>(data), shape, [keepAlive = file](void*) {}, options);
    }
    return castTo && *castTo != dtype ? astype(tensor, dtype, *castTo) : tensor;
}

}  // namespace zandrel
