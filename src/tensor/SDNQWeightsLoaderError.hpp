#pragma once

#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class SDNQWeightsLoaderErrorCase {
    missingWeight,
    unsupportedModule,
    notSDNQWeights,
    // Stored tensors that break the layout of their layer (odd rows, groups that do not divide a
    // row, too few packed bytes): refused by name rather than computed.
    invalidLayer,
};

class SDNQWeightsLoaderError : public CaseError<SDNQWeightsLoaderErrorCase> {
public:
    static SDNQWeightsLoaderError missingWeight(const std::string& tensorName);
    static SDNQWeightsLoaderError unsupportedModule(const std::string& modulePath);
    static SDNQWeightsLoaderError notSDNQWeights();
    static SDNQWeightsLoaderError invalidLayer(const std::string& modulePath, const std::string& reason);

    // The tensor name or module path the error is about; empty for notSDNQWeights.
    const std::string& subject() const noexcept { return subject_; }

private:
    SDNQWeightsLoaderError(Case errorCase, const std::string& message, std::string subject);

    std::string subject_;
};

}  // namespace zandrel
