#include "cli/support/CLIProcessAdmissionBootstrap.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "admission/MachineInferenceLease.hpp"
#include "cli/support/CLIInferenceAdmissionClassifier.hpp"
#include "cli/support/CLIStderr.hpp"

namespace zandrel {

namespace {

struct Storage {
    std::mutex lock;
    std::shared_ptr<MachineInferenceLease> lease;
    bool registeredExitHandler = false;
};

Storage& storage() {
    static Storage shared;
    return shared;
}

}  // namespace

void CLIProcessAdmissionBootstrap::acquireIfNeeded(const std::vector<std::string>& arguments) {
    acquireIfNeeded(arguments, [] { return MachineInferenceCoordinator::shared(); });
}

void CLIProcessAdmissionBootstrap::acquireIfNeeded(const std::vector<std::string>& arguments,
                                                   const CoordinatorFactory& coordinator) {
    const auto request = CLIInferenceAdmissionClassifier::request(arguments);
    if (!request) {
        return;
    }
    Storage& held = storage();
    const std::lock_guard guard(held.lock);
    if (held.lease) {
        return;
    }
    bool waited = false;
    auto lease =
        coordinator().acquireBlocking(*request, [&](const MachineInferenceAdmissionSnapshot& snapshot) {
            waited = true;
            CLIStderr::write("Queued by machine admission: " + request->label + " (" +
                             std::to_string(snapshot.activePermits) + "/" +
                             std::to_string(snapshot.capacityPermits) + " permits active, " +
                             std::to_string(snapshot.queued.size()) + " queued).\n");
        });
    if (waited) {
        CLIStderr::write("Machine admission granted: " + request->label + ".\n");
    }
    held.lease = std::move(lease);
    if (!held.registeredExitHandler) {
        std::atexit(releaseCLIProcessAdmission);
        held.registeredExitHandler = true;
    }
}

void CLIProcessAdmissionBootstrap::release() {
    std::shared_ptr<MachineInferenceLease> lease;
    {
        Storage& held = storage();
        const std::lock_guard guard(held.lock);
        lease = std::move(held.lease);
    }
    if (lease) {
        lease->release();
    }
}

}  // namespace zandrel

extern "C" void releaseCLIProcessAdmission() {
    zandrel::CLIProcessAdmissionBootstrap::release();
}
