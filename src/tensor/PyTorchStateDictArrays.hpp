#pragma once

#include <ATen/core/Tensor.h>

#include <optional>
#include <string_view>

#include "tensor/DType.hpp"
#include "weights/PyTorchStateDictArchive.hpp"
#include "weights/PyTorchTensorDataType.hpp"

namespace zandrel {

// The array side of PyTorch checkpoints: tensors of an opened archive (see
// PyTorchStateDictArchive) as views of its mapping. A view keeps the mapping alive, so it outlives
// the archive; it is a copy only when its bytes are misaligned or a conversion is asked for.

// The element type a storage type loads as (bfloat16 stays bfloat16).
DType dtypeOf(PyTorchTensorDataType type) noexcept;

// The tensor of `descriptor` with its shape and stored type, converted to `dtype` (see astype)
// when that is given and differs. Throws what archive.rawData throws: unknownTensorDescriptor for
// a descriptor that is not the archive's own, checksumMismatch when verification is on.
at::Tensor loadArray(const PyTorchStateDictArchive& archive, const PyTorchTensorDescriptor& descriptor,
                     std::optional<DType> dtype = std::nullopt);

// The same by name; unknownTensorDescriptor for an unknown name.
at::Tensor loadArray(const PyTorchStateDictArchive& archive, std::string_view name,
                     std::optional<DType> dtype = std::nullopt);

}  // namespace zandrel
