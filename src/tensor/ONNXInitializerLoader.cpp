#include "tensor/ONNXInitializerLoader.hpp"

#include "tensor/MappedTensor.hpp"
#include "weights/ONNXInitializerError.hpp"

namespace zandrel {

std::optional<DType> ONNXInitializerLoader::dtypeOf(ONNXTensorDataType type) noexcept {
    switch (type) {
        case ONNXTensorDataType::float32:
            return DType::float32;
        case ONNXTensorDataType::uint8:
            return DType::uint8;
        case ONNXTensorDataType::int8:
            return DType::int8;
        case ONNXTensorDataType::int16:
            return DType::int16;
        case ONNXTensorDataType::int32:
            return DType::int32;
        case ONNXTensorDataType::int64:
            return DType::int64;
        case ONNXTensorDataType::boolean:
            return DType::boolean;
        case ONNXTensorDataType::float16:
            return DType::float16;
        case ONNXTensorDataType::bfloat16:
            return DType::bfloat16;
        case ONNXTensorDataType::uint16:
        case ONNXTensorDataType::float64:
        case ONNXTensorDataType::uint32:
        case ONNXTensorDataType::uint64:
            break;
    }
    return std::nullopt;
}

TensorMap ONNXInitializerLoader::load(const ONNXInitializerArchive& archive,
                                      const std::optional<std::set<std::string, std::less<>>>& names) {
    TensorMap tensors;
    for (const ONNXTensorDescriptor& descriptor : archive.tensors()) {
        if (names && names->count(descriptor.name) == 0) {
            continue;
        }
        const std::optional<DType> dtype = dtypeOf(descriptor.dataType);
        if (!dtype) {
            throw ONNXInitializerError::unsupportedTensorType(code(descriptor.dataType));
        }
        tensors.emplace(descriptor.name, mappedTensor(archive.mappedFile(), descriptor.rawDataRange,
                                                      descriptor.shape, *dtype));
    }
    return tensors;
}

}  // namespace zandrel
