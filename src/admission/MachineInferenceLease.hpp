#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "admission/MachineInferenceCoordinator.hpp"

namespace zandrel {

// One admitted ticket. Its permits go back exactly once: on the first release(), or when the
// last reference to a lease nobody released goes away.
class MachineInferenceLease {
public:
    MachineInferenceLease(MachineInferenceCoordinator::LeaseKey, MachineInferenceCoordinator coordinator,
                          std::string ticketID)
        : coordinator_(std::move(coordinator)), ticketID_(std::move(ticketID)) {}
    MachineInferenceLease(const MachineInferenceLease&) = delete;
    MachineInferenceLease& operator=(const MachineInferenceLease&) = delete;
    ~MachineInferenceLease();

    const std::string& ticketID() const noexcept { return ticketID_; }
    void release() noexcept;

private:
    MachineInferenceCoordinator coordinator_;
    std::string ticketID_;
    std::mutex mutex_;
    bool released_ = false;
};

}  // namespace zandrel
