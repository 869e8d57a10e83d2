#include "admission/MachineInferenceLease.hpp"

namespace zandrel {

MachineInferenceLease::~MachineInferenceLease() {
    release();
}

void MachineInferenceLease::release() noexcept {
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(released_, true)) {
            return;
        }
    }
    try {
        coordinator_.removeTicket(ticketID_);
    } catch (...) {
        // Pruning removes the ticket once this process has ended.
    }
}

}  // namespace zandrel
