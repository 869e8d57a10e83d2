#include "tensor/SafetensorsSubsetWriterError.hpp"

#include <utility>

namespace zandrel {

SafetensorsSubsetWriterError::SafetensorsSubsetWriterError(Case errorCase, const std::string& message,
                                                           std::string subject)
    : CaseError(errorCase, message), subject_(std::move(subject)) {}

SafetensorsSubsetWriterError SafetensorsSubsetWriterError::outputExists(
    const std::filesystem::path& destination) {
    return {Case::outputExists, "Safetensors output already exists: " + destination.string(),
            destination.string()};
}

SafetensorsSubsetWriterError SafetensorsSubsetWriterError::emptySelection(
    const std::filesystem::path& source) {
    return {Case::emptySelection, "Safetensors selection is empty: " + source.string(), source.string()};
}

SafetensorsSubsetWriterError SafetensorsSubsetWriterError::unsupportedDType(const std::string& dtypeName) {
    return {Case::unsupportedDType, "Safetensors subset writer cannot preserve dtype " + dtypeName + ".",
            dtypeName};
}

SafetensorsSubsetWriterError SafetensorsSubsetWriterError::truncatedTensor(const std::string& tensorName) {
    return {Case::truncatedTensor, "Safetensors source ended while copying tensor " + tensorName + ".",
            tensorName};
}

SafetensorsSubsetWriterError SafetensorsSubsetWriterError::invalidOutput(
    const std::filesystem::path& destination) {
    return {Case::invalidOutput, "Safetensors subset output failed validation: " + destination.string(),
            destination.string()};
}

}  // namespace zandrel
