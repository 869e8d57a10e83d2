#include "cli/ZandrelCLI.hpp"

#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandGroups.hpp"
#include "cli/support/CLICommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIGateWarnings.hpp"
#include "cli/support/CLIModelStoreBootstrap.hpp"
#include "cli/support/CLIStartupGates.hpp"
#include "cli/support/CLIStderr.hpp"
#include "cli/support/TerminalText.hpp"
#include "platform/Environment.hpp"
#include "platform/ZandrelCLIVersion.hpp"

namespace zandrel {
namespace {

constexpr int kStatusValidation = 64;
constexpr int kStatusFailure = 1;

// The command the user chose: the last parser node on the selected path.
CLI::App* chosenCommand(CLI::App& root) {
    CLI::App* node = &root;
    for (;;) {
        const auto selected = node->get_subcommands();
        if (selected.empty()) {
            return node;
        }
        node = selected.front();
    }
}

std::string commandPath(const CLI::App* node) {
    std::string path = node->get_name();
    for (const CLI::App* parent = node->get_parent(); parent != nullptr; parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

std::string usage(const CLI::App* node) {
    const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(node->get_formatter());
    return formatter ? formatter->make_usage(node, commandPath(node)) : node->help(commandPath(node));
}

// The message of a clean exit goes to standard output as one finished line.
void writeCleanExit(const CleanExit& exit) {
    const std::string_view message = exit.what();
    CLIStdout::write(std::string(message) + (message.empty() ? "" : "\n"));
}

int reportValidationError(const CLI::App* node, const std::string& message) {
    CLIStderr::write("Error: " + TerminalText::visibleLines(message) + "\n" + usage(node));
    return kStatusValidation;
}

// Descriptions name paths and values that come from the environment and the command line.
int reportFailure(const std::exception& error) {
    CLIStderr::write("Error: " + TerminalText::visibleLines(error.what()) + "\n");
    return kStatusFailure;
}

struct RootCommand {
    CLI::App app{"Run local inference workflows with ZandrelCore.", "zandrel"};
    std::string modelsRoot;
    CLICommandTree tree;

    explicit RootCommand(const std::vector<CommandGroup>& groups) {
        app.set_version_flag("--version", std::string(ZandrelCLIVersion::current), "Show the version.");
        app.add_option("--models-root", modelsRoot,
                       "Override zandrel model storage root directory (same as ZANDREL_MODELS_DIR).");
        app.require_subcommand(0, 1);
        installCommandGroups(tree, app, groups);
    }

    // Fixes the models folder, then checks the command line against the contract, so that the
    // contract's model probes look at the chosen store.
    void validateRoot(const std::vector<std::string>& arguments) {
        if (!modelsRoot.empty()) {
            CLIModelStoreBootstrap::applyOverridePath(modelsRoot, false);
        } else {
            CLIModelStoreBootstrap::bootstrapOnce(arguments);
        }
        try {
            CLICapabilityGate::pass(arguments);
        } catch (const CLICapabilityGate::Rejection& rejection) {
            throw ValidationError(rejection.what());
        }
    }
};

}  // namespace

int ZandrelCLI::main(int argc, char** argv) {
    return execute(std::vector<std::string>(argv, argv + argc), commandGroups());
}

int ZandrelCLI::execute(const std::vector<std::string>& arguments, const std::vector<CommandGroup>& groups) {
    return execute(arguments, groups, [] { return MachineInferenceCoordinator::shared(); });
}

int ZandrelCLI::execute(const std::vector<std::string>& arguments, const std::vector<CommandGroup>& groups,
                        const CLIProcessAdmissionBootstrap::CoordinatorFactory& admission) {
    RootCommand root(groups);

    try {
        // The parser takes the words after the program path, last word first.
        std::vector<std::string> words(arguments.rbegin(), arguments.rend());
        if (!words.empty()) {
            words.pop_back();
        }
        root.app.parse(words);
    } catch (const CLI::CallForHelp&) {
        // The root delegates to the chosen command and names it by its full path.
        CLIStdout::write(root.app.help());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        CLIStdout::write(root.app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForVersion&) {
        CLIStdout::write(std::string(ZandrelCLIVersion::current) + "\n");
        return 0;
    } catch (const CLI::ParseError& error) {
        return reportValidationError(chosenCommand(root.app), error.what());
    } catch (const CleanExit& exit) {
        writeCleanExit(exit);
        return 0;
    }

    CLI::App* chosen = chosenCommand(root.app);
    CLICommand* command = root.tree.commandFor(chosen);
    try {
        root.validateRoot(arguments);
        if (command != nullptr) {
            command->validate();
            // Only a command that is about to run waits for the machine: help, a group shown on its
            // own and a command line that failed to parse or validate must answer at once, whatever
            // the machine is doing.
            CLIProcessAdmissionBootstrap::acquireIfNeeded(arguments, admission);
        }
    } catch (const ValidationError& error) {
        return reportValidationError(chosen, error.what());
    } catch (const std::exception& error) {
        return reportFailure(error);
    }

    try {
        // A second evaluation for its warnings; one that now rejects means the model folders
        // changed since validation, which is an ordinary failure.
        const CLICapabilityGate::Pass gate = CLICapabilityGate::pass(arguments);
        for (const auto& line : gate.stderrLines) {
            CLIStderr::write(line);
        }
        for (const auto& line : CLIEnvironmentGate::stderrLines(arguments, currentEnvironment())) {
            CLIStderr::write(line);
        }
        if (command == nullptr) {
            // A group on its own shows what it offers.
            CLIStdout::write(root.app.help());
            return 0;
        }
        const CLIGateWarnings::Scope warnings(gate.warnings);
        command->run();
        return 0;
    } catch (const ExitCodeError& error) {
        return error.code();
    } catch (const CleanExit& exit) {
        writeCleanExit(exit);
        return 0;
    } catch (const ValidationError& error) {
        return reportValidationError(chosen, error.what());
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

}  // namespace zandrel
