#include "cli/support/CLICommand.hpp"

#include <CLI/CLI.hpp>

namespace zandrel {

CLI::App& CLICommandTree::addGroup(CLI::App& parent, const std::string& name, const std::string& abstract) {
    return *parent.add_subcommand(name, abstract);
}

CLI::App& CLICommandTree::addCommand(CLI::App& parent, const std::string& name, const std::string& abstract,
                                     std::unique_ptr<CLICommand> command) {
    CLI::App& node = *parent.add_subcommand(name, abstract);
    setCommand(node, std::move(command));
    return node;
}

void CLICommandTree::setCommand(CLI::App& node, std::unique_ptr<CLICommand> command) {
    command->configure(node);
    commands_[&node] = std::move(command);
}

CLICommand* CLICommandTree::commandFor(const CLI::App* node) const {
    const auto found = commands_.find(node);
    return found == commands_.end() ? nullptr : found->second.get();
}

}  // namespace zandrel
