#include "weights/ONNXInitializerError.hpp"

#include <utility>

namespace zandrel {

ONNXInitializerError::ONNXInitializerError(Case errorCase, const std::string& message, std::string subject,
                                           std::int64_t value, std::int64_t secondValue)
    : CaseError(errorCase, message), subject_(std::move(subject)), value_(value), secondValue_(secondValue) {}

ONNXInitializerError ONNXInitializerError::malformed(const std::string& detail) {
    return {Case::malformed, "Malformed ONNX protobuf: " + detail, detail};
}

ONNXInitializerError ONNXInitializerError::unsupportedTensorType(std::int64_t code) {
    return {Case::unsupportedTensorType,
            "Unsupported ONNX tensor data type " + std::to_string(code) + ".",
            {},
            code};
}

ONNXInitializerError ONNXInitializerError::missingRawTensorData(const std::string& name) {
    return {Case::missingRawTensorData, "ONNX initializer '" + name + "' does not use embedded raw_data.",
            name};
}

ONNXInitializerError ONNXInitializerError::duplicateTensorName(const std::string& name) {
    return {Case::duplicateTensorName, "ONNX initializer name '" + name + "' occurs more than once.", name};
}

ONNXInitializerError ONNXInitializerError::tensorByteCountMismatch(const std::string& name,
                                                                   std::int64_t expected,
                                                                   std::int64_t actual) {
    return {Case::tensorByteCountMismatch,
            "ONNX initializer '" + name + "' expected " + std::to_string(expected) +
                " raw bytes but contains " + std::to_string(actual) + ".",
            name, expected, actual};
}

ONNXInitializerError ONNXInitializerError::missingGraph() {
    return {Case::missingGraph, "The ONNX model does not contain a graph."};
}

ONNXInitializerError ONNXInitializerError::missingTensorName() {
    return {Case::missingTensorName, "An ONNX graph initializer has no name."};
}

}  // namespace zandrel
