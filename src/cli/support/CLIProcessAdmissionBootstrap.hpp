#pragma once

#include <functional>
#include <string>
#include <vector>

#include "admission/MachineInferenceCoordinator.hpp"

namespace zandrel {

// Heavy inference commands wait here, during start-up, for a machine-wide permit that the process
// holds until it exits. At most one permit per process: later calls do nothing while one is held.
struct CLIProcessAdmissionBootstrap {
    using CoordinatorFactory = std::function<MachineInferenceCoordinator()>;

    // Prints the queue notice while waiting and a granted line once admitted after waiting.
    // Admission failures pass through.
    static void acquireIfNeeded(const std::vector<std::string>& arguments);
    // The same with another coordinator, made only when the command line needs a permit.
    static void acquireIfNeeded(const std::vector<std::string>& arguments,
                                const CoordinatorFactory& coordinator);
    // Gives the permit back; nothing happens without one.
    static void release();
};

}  // namespace zandrel

// For the process's exit-handler list.
extern "C" void releaseCLIProcessAdmission();
