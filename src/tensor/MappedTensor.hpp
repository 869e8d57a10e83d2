#pragma once

#include <ATen/core/Tensor.h>

#include <memory>
#include <optional>

#include "platform/Error.hpp"
#include "tensor/DType.hpp"
#include "weights/ByteRange.hpp"
#include "weights/MappedFile.hpp"

namespace zandrel {

enum class MappedTensorErrorCase {
    // A negative dimension, or more bytes than memory can address.
    invalidShape,
    // The byte range does not lie inside the file.
    outsideFile,
    // The byte range does not hold exactly the shape's elements.
    sizeMismatch
};

class MappedTensorError : public CaseError<MappedTensorErrorCase> {
public:
    using CaseError::CaseError;
};

// The tensor of `dtype` and `shape` whose bytes (little-endian, row-major) are `range` of `file`.
// It views the mapping and holds `file` until its storage is freed, so it may outlive every other
// owner of the file. The mapping is private: writing to such a tensor (a training step) changes
// this process's copy of the pages it touches, never the file, and every other view of the same
// bytes sees the change. It is a copy only when the bytes are not aligned for the element type, or
// when `castTo` names another type (see astype; uint32 and int32 share their bits and stay a view).
at::Tensor mappedTensor(const std::shared_ptr<const MappedFile>& file, ByteRange range, at::IntArrayRef shape,
                        DType dtype, std::optional<DType> castTo = std::nullopt);

}  // namespace zandrel
