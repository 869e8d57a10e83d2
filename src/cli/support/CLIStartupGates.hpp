#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace zandrel {

// The checks every command line passes before its command runs. The contract rules, the
// environment audit and machine admission plug in here as their subsystems arrive; until
// then a command line passes without warnings and takes no permit.
struct CLICapabilityGate {
    class Rejection : public Error {
    public:
        explicit Rejection(std::vector<std::string> messages);
        const std::vector<std::string>& messages() const { return messages_; }

    private:
        std::vector<std::string> messages_;
    };

    struct Result {
        std::vector<std::string> warnings;     // the texts commands add to their JSON results
        std::vector<std::string> stderrLines;  // ready-made "Warning: " lines, each ending in a newline
    };

    // Throws Rejection when the command line breaks a rule of the contract.
    static Result pass(const std::vector<std::string>& arguments);

    // Whether the words (program path excluded) ask the parser for help, the version or a
    // completion script, which no gate looks at.
    static bool requestsBuiltIn(const std::vector<std::string>& words);
};

struct CLIEnvironmentGate {
    // The audit's "Warning: " lines, each ending in a newline; none for `status`, for built-in
    // requests and for quiet runs.
    static std::vector<std::string> stderrLines(const std::vector<std::string>& arguments,
                                                const std::map<std::string, std::string>& environment);

    // "--quiet", "-q" or a short-flag group holding "q", before any "--" (program path excluded).
    static bool isQuiet(const std::vector<std::string>& words);
};

struct CLIProcessAdmissionBootstrap {
    // Heavy inference commands wait here for a machine-wide permit held until the process exits.
    static void acquireIfNeeded(const std::vector<std::string>& arguments);
};

}  // namespace zandrel
