#pragma once

#include <string>

#include "cli/support/CLICompletionShell.hpp"

namespace CLI {
class App;
}

namespace zandrel {

// Shell completion for the whole command tree: command names, option names, and the fixed value
// lists of enumeration options and arguments (read from the same tables that parse them). Any
// other value gets the shell's default completion.
struct CLICompletionScript {
    // A script that, once sourced (or, for zsh, autoloaded from its function path), completes the
    // root's command name and the `pelio` executable.
    static std::string generate(CLI::App& root, CLICompletionShell shell);

    // The root's "--generate-completion-script SHELL": prints the script for the whole tree on
    // standard output and ends the process with status 0, before any start-up gate runs.
    static void install(CLI::App& root);
};

}  // namespace zandrel
