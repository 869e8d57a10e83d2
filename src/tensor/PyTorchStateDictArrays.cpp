#include "tensor/PyTorchStateDictArrays.hpp"

#include "tensor/MappedTensor.hpp"
#include "weights/PyTorchStateDictError.hpp"

namespace zandrel {

DType dtypeOf(PyTorchTensorDataType type) noexcept {
    switch (type) {
        case PyTorchTensorDataType::bfloat16:
            return DType::bfloat16;
        case PyTorchTensorDataType::boolean:
            return DType::boolean;
        case PyTorchTensorDataType::float16:
            return DType::float16;
        case PyTorchTensorDataType::float32:
            return DType::float32;
        case PyTorchTensorDataType::int8:
            return DType::int8;
        case PyTorchTensorDataType::int16:
            return DType::int16;
        case PyTorchTensorDataType::int32:
            return DType::int32;
        case PyTorchTensorDataType::int64:
            return DType::int64;
        case PyTorchTensorDataType::uint8:
            return DType::uint8;
    }
    return DType::float32;
}

at::Tensor loadArray(const PyTorchStateDictArchive& archive, const PyTorchTensorDescriptor& descriptor,
                     std::optional<DType> dtype) {
    const auto bytes = archive.rawData(descriptor);
    const auto* mapping = archive.mappedFile()->bytes().data();
    const auto begin = static_cast<std::size_t>(bytes.data() - mapping);
    return mappedTensor(archive.mappedFile(), {begin, begin + bytes.size()}, descriptor.shape,
                        dtypeOf(descriptor.dataType), dtype);
}

at::Tensor loadArray(const PyTorchStateDictArchive& archive, std::string_view name,
                     std::optional<DType> dtype) {
    const PyTorchTensorDescriptor* descriptor = archive.descriptor(name);
    if (descriptor == nullptr) {
        throw PyTorchStateDictError::unknownTensorDescriptor(std::string(name));
    }
    return loadArray(archive, *descriptor, dtype);
}

}  // namespace zandrel
