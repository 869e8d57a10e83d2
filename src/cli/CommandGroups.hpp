#pragma once

#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace zandrel {

class CLICommandTree;

// One command group of the root command. Its subsystem fills it through `install`; a group
// whose subsystem has not arrived yet stands under its name with its abstract alone.
struct CommandGroup {
    std::string_view name;
    std::string_view abstract;
    void (*install)(CLICommandTree& tree, CLI::App& group) = nullptr;
};

// The 27 groups in the order the root's help lists them.
const std::vector<CommandGroup>& commandGroups();

void installCommandGroups(CLICommandTree& tree, CLI::App& root, const std::vector<CommandGroup>& groups);

}  // namespace zandrel
