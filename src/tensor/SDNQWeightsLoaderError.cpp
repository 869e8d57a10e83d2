#include "tensor/SDNQWeightsLoaderError.hpp"

#include <utility>

namespace zandrel {

SDNQWeightsLoaderError::SDNQWeightsLoaderError(Case errorCase, const std::string& message,
                                               std::string subject)
    : CaseError(errorCase, message), subject_(std::move(subject)) {}

SDNQWeightsLoaderError SDNQWeightsLoaderError::missingWeight(const std::string& tensorName) {
    return {Case::missingWeight, "Missing SDNQ quantized weight for key: " + tensorName, tensorName};
}

SDNQWeightsLoaderError SDNQWeightsLoaderError::unsupportedModule(const std::string& modulePath) {
    return {Case::unsupportedModule, "SDNQ quantized weights target an unsupported module: " + modulePath,
            modulePath};
}

SDNQWeightsLoaderError SDNQWeightsLoaderError::notSDNQWeights() {
    return {
        Case::notSDNQWeights, "Expected SDNQ weights but none found (missing .scale/.zero_point keys).", {}};
}

SDNQWeightsLoaderError SDNQWeightsLoaderError::invalidLayer(const std::string& modulePath,
                                                            const std::string& reason) {
    return {Case::invalidLayer,
            "SDNQ quantized weights of " + modulePath + " do not fit the layer: " + reason, modulePath};
}

}  // namespace zandrel
