#pragma once

#include <string>
#include <vector>

#include "cli/CommandGroups.hpp"
#include "cli/support/CLIProcessAdmissionBootstrap.hpp"

namespace zandrel {

class ZandrelCLI {
public:
    // Runs the whole start-up sequence and the chosen command; returns the exit status.
    static int main(int argc, char** argv);

    // The same over a full argument vector (program path first) and a given set of groups.
    static int execute(const std::vector<std::string>& arguments, const std::vector<CommandGroup>& groups);
    // The same with machine admission on another coordinator, so that callers can pin the machine.
    static int execute(const std::vector<std::string>& arguments, const std::vector<CommandGroup>& groups,
                       const CLIProcessAdmissionBootstrap::CoordinatorFactory& admission);
};

}  // namespace zandrel
