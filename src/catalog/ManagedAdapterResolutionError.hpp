#pragma once

#include <set>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class ManagedAdapterResolutionErrorCase { incompatibleBaseModel, notInstalled };

// Why an adapter named by its catalog id cannot be used for a run.
class ManagedAdapterResolutionError : public CaseError<ManagedAdapterResolutionErrorCase> {
public:
    // The message lists the compatible ids in ascending order, joined by " or ".
    static ManagedAdapterResolutionError incompatibleBaseModel(
        const std::string& adapterID, const std::set<std::string>& compatibleBaseModelIDs,
        const std::string& requestedBaseModelID);
    // `reason` is the description of the failed pin check, told to the user as it stands.
    static ManagedAdapterResolutionError notInstalled(const std::string& adapterID,
                                                      const std::string& expectedPath,
                                                      const std::string& reason);

    const std::string& adapterID() const noexcept { return adapterID_; }
    // incompatibleBaseModel: the compatible ids as the message shows them; the requested id.
    const std::string& compatibleBaseModelIDs() const noexcept { return compatibleBaseModelIDs_; }
    const std::string& requestedBaseModelID() const noexcept { return requestedBaseModelID_; }
    // notInstalled: where the main file was expected, and why it does not count as installed.
    const std::string& expectedPath() const noexcept { return expectedPath_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    ManagedAdapterResolutionError(Case errorCase, const std::string& message, std::string adapterID);

    std::string adapterID_;
    std::string compatibleBaseModelIDs_;
    std::string requestedBaseModelID_;
    std::string expectedPath_;
    std::string reason_;
};

}  // namespace zandrel
