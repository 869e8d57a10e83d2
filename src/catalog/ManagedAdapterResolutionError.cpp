#include "catalog/ManagedAdapterResolutionError.hpp"

#include <utility>

namespace zandrel {

ManagedAdapterResolutionError::ManagedAdapterResolutionError(Case errorCase, const std::string& message,
                                                             std::string adapterID)
    : CaseError(errorCase, message), adapterID_(std::move(adapterID)) {}

ManagedAdapterResolutionError ManagedAdapterResolutionError::incompatibleBaseModel(
    const std::string& adapterID, const std::set<std::string>& compatibleBaseModelIDs,
    const std::string& requestedBaseModelID) {
    std::string compatible;
    for (const auto& modelID : compatibleBaseModelIDs) {
        compatible += (compatible.empty() ? "" : " or ") + modelID;
    }
    ManagedAdapterResolutionError error(
        Case::incompatibleBaseModel,
        "Adapter " + adapterID + " requires base model " + compatible + ", not " + requestedBaseModelID + ".",
        adapterID);
    error.compatibleBaseModelIDs_ = std::move(compatible);
    error.requestedBaseModelID_ = requestedBaseModelID;
    return error;
}

ManagedAdapterResolutionError ManagedAdapterResolutionError::notInstalled(const std::string& adapterID,
                                                                          const std::string& expectedPath,
                                                                          const std::string& reason) {
    ManagedAdapterResolutionError error(Case::notInstalled,
                                        "Adapter " + adapterID + " is not installed and verified at " +
                                            expectedPath + ". Run `zandrel adapter pull " + adapterID +
                                            "`. " + reason,
                                        adapterID);
    error.expectedPath_ = expectedPath;
    error.reason_ = reason;
    return error;
}

}  // namespace zandrel
