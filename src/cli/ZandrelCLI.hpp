#pragma once

#include <string>
#include <vector>

#include "cli/CommandGroups.hpp"

namespace zandrel {

class ZandrelCLI {
public:
    // Runs the whole start-up sequence and the chosen command; returns the exit status.
    static int main(int argc, char** argv);

    // The same over a full argument vector (program path first) and a given set of groups.
    static int execute(const std::vector<std::string>& arguments, const std::vector<CommandGroup>& groups);
};

}  // namespace zandrel
