#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admission/MachineInferenceRequest.hpp"

namespace zandrel {

// Decides from a command line alone, before the command runs, whether the process needs a
// machine admission permit and of which class. Classification never fails: commands it does
// not know take no permit.
struct CLIInferenceAdmissionClassifier {
    // `arguments` is the whole argument vector, program path first.
    static std::optional<MachineInferenceRequest> request(const std::vector<std::string>& arguments);
    // `engine` is the serving engine's command-line spelling.
    static MachineInferenceRequest apiServerRequest(std::string_view engine,
                                                    const std::optional<std::string>& modelID);
    static MachineInferenceRequest speechTranscriptionRequest(const std::string& modelID);
};

}  // namespace zandrel
