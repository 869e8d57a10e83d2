#pragma once

#include <ATen/core/Tensor.h>

#include <functional>
#include <map>
#include <string>

#include "tensor/ParameterTree.hpp"

namespace zandrel {

// Checkpoint tensors by name, as the loaders hand them over.
using TensorMap = std::map<std::string, at::Tensor, std::less<>>;

// Turns one checkpoint tensor into what the module takes, as (module path, tensor) pairs: none
// to drop it, one to rename it, several to split it.
using TensorMapper = std::function<FlatParameters(const std::string& name, const at::Tensor& tensor)>;

// The mapper that keeps every tensor under its own name.
inline FlatParameters unchangedTensor(const std::string& name, const at::Tensor& tensor) {
    return {{name, tensor}};
}

// What `mapper` makes of one tensor; an empty mapper keeps it unchanged.
inline FlatParameters mapTensor(const TensorMapper& mapper, const std::string& name,
                                const at::Tensor& tensor) {
    return mapper ? mapper(name, tensor) : unchangedTensor(name, tensor);
}

}  // namespace zandrel
