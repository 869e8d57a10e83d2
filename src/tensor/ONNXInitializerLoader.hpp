#pragma once

#include <optional>
#include <set>
#include <string>

#include "tensor/DType.hpp"
#include "tensor/TensorMap.hpp"
#include "weights/ONNXInitializerArchive.hpp"
#include "weights/ONNXTensorDataType.hpp"

namespace zandrel {

// The initializers of an ONNX model (see ONNXInitializerArchive) as tensors, so that a network
// published only as ONNX can be rebuilt natively and given its weights. Raw data inside a protobuf
// is rarely aligned, so most tensors are copies; aligned ones view the mapping.
struct ONNXInitializerLoader {
    ONNXInitializerLoader() = delete;

    // The type an initializer loads as; nothing for uint16, float64, uint32 and uint64.
    static std::optional<DType> dtypeOf(ONNXTensorDataType type) noexcept;

    // Every initializer, or those named in `names` (names no initializer has are simply absent),
    // by name. The first initializer of a refused type fails the whole load with
    // ONNXInitializerError unsupportedTensorType carrying its code.
    static TensorMap load(const ONNXInitializerArchive& archive,
                          const std::optional<std::set<std::string, std::less<>>>& names = std::nullopt);
};

}  // namespace zandrel
