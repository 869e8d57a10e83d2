#pragma once

#include <string>
#include <vector>

#include "admission/MachineInferenceHostSnapshot.hpp"
#include "cli/support/PreflightDiagnostic.hpp"

namespace zandrel {

// The machine-headroom findings a preflight report shows for a command line, worded as admission
// would word its refusal. A command line that takes no permit has none.
struct MachineInferencePreflight {
    static std::vector<PreflightDiagnostic> diagnostics(const std::vector<std::string>& arguments,
                                                        const MachineInferenceHostSnapshot& host);
};

}  // namespace zandrel
