#pragma once

#include <map>
#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace zandrel {

// One runnable command of the tree. Groups without a command of their own print their help.
class CLICommand {
public:
    virtual ~CLICommand() = default;
    // Declares the command's arguments and options on its parser node.
    virtual void configure(CLI::App& app) = 0;
    // Checks the parsed values; throws ValidationError for input the command cannot take.
    virtual void validate() {}
    virtual void run() = 0;
};

// Owns the commands and knows which parser node runs which command.
class CLICommandTree {
public:
    CLI::App& addGroup(CLI::App& parent, const std::string& name, const std::string& abstract);
    CLI::App& addCommand(CLI::App& parent, const std::string& name, const std::string& abstract,
                         std::unique_ptr<CLICommand> command);
    // Makes a group node itself runnable, for groups that take their options directly and for a
    // group whose default subcommand runs, with the group's own words, when no subcommand is named.
    void setCommand(CLI::App& node, std::unique_ptr<CLICommand> command);
    CLICommand* commandFor(const CLI::App* node) const;

private:
    std::map<const CLI::App*, std::unique_ptr<CLICommand>> commands_;
};

}  // namespace zandrel
