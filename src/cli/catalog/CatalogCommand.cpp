#include "cli/catalog/CatalogCommand.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/support/CLICommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStartupGates.hpp"
#include "cli/support/CLIStderr.hpp"
#include "cli/support/StructuredRunOutput.hpp"
#include "contract/ZandrelCapabilityCatalog.hpp"
#include "platform/JsonEncoder.hpp"

namespace zandrel {
namespace {

constexpr const char* kResolveDiscussion =
    "Pass the command line after `--`, without `zandrel`:\n\n"
    "  zandrel catalog resolve --json -- music analyze song.wav --model music-acestep\n\n"
    "Nothing is loaded or downloaded. `violations` lists why the command would refuse to run and `warnings` "
    "lists options it would run without; both empty means it runs as given.";

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

std::string capabilityText(const ZandrelCommandCapability& capability) {
    std::string text = capability.id + ": " + capability.title + "\n";
    text += capability.summary + "\n";
    text += "command: " + joined(capability.command, " ") + "\n";
    for (const auto& option : capability.options) {
        text += "  " + option.flag;
        if (!option.choices.empty()) {
            text += " [" + joined(option.choices, "|") + "]";
        }
        text += " \u2014 " + option.label + "\n";
    }
    return text;
}

std::string reportText(const ZandrelFamilyResolutionReport& report) {
    std::string text = "capability: " + report.capability + "\n";
    if (report.family) {
        text += "family: " + *report.family;
        if (report.familyTitle) {
            text += " (" + *report.familyTitle + ")";
        }
        text += "\n";
    }
    if (report.model) {
        text += "model: " + *report.model + "\n";
    }
    text += "source: " + std::string(toString(report.source)) + "\n";
    for (const auto& violation : report.violations) {
        text += "error: " + violation + "\n";
    }
    for (const auto& warning : report.warnings) {
        text += "warning: " + warning + "\n";
    }
    return text;
}

class CatalogShowCommand : public CLICommand {
public:
    void configure(CLI::App& app) override {
        app.add_option("id", id_, "Optional capability id, for example video.generate.");
        app.add_flag("--json", json_, "Emit stable JSON.");
    }
    void run() override {
        CLIStdout::write(CatalogCommand::showText(ZandrelCapabilityCatalog::document(), id_, json_));
    }

private:
    std::optional<std::string> id_;
    bool json_ = false;
};

class CatalogResolveCommand : public CLICommand {
public:
    void configure(CLI::App& app) override {
        app.footer(kResolveDiscussion);
        app.add_flag("--json", json_, "Emit stable JSON.");
        app.add_option("commandLine", commandLine_, "The command line to resolve, after `--`.");
        node_ = &app;
    }
    // The parser also fills the list with plain words given before "--". It keeps the terminator
    // among the node's remaining words only when it comes while the list is still empty, so its
    // presence there means every word of the list followed it.
    void validate() override {
        const std::vector<std::string> remaining = node_->remaining();
        const bool terminated = std::ranges::find(remaining, "--") != remaining.end();
        CatalogCommand::validateCommandLine(terminated ? commandLine_ : std::vector<std::string>{});
    }
    void run() override {
        // The matched record itself is not printed: the report names it.
        const auto evaluate =
            [](const std::vector<std::string>& words) -> std::optional<ZandrelFamilyResolutionReport> {
            if (auto evaluation = CLICapabilityGate::evaluate(words)) {
                return std::move(evaluation->second);
            }
            return std::nullopt;
        };
        CLIStdout::write(CatalogCommand::resolveText(commandLine_, evaluate, json_));
    }

private:
    std::vector<std::string> commandLine_;
    bool json_ = false;
    const CLI::App* node_ = nullptr;
};

}  // namespace

void CatalogCommand::install(CLICommandTree& tree, CLI::App& group) {
    // Without a subcommand name the group runs `show` with the words that follow it, so the group
    // takes show's id and "--json" itself: a default command would run with its defaults only.
    tree.setCommand(group, std::make_unique<CatalogShowCommand>());
    tree.addCommand(group, "show", "Print the capability contract, or one capability by id (the default).",
                    std::make_unique<CatalogShowCommand>());
    tree.addCommand(
        group, "resolve",
        "Show which runtime family a command line would run, and the options it rejects or ignores.",
        std::make_unique<CatalogResolveCommand>());
}

std::string CatalogCommand::encode(const nlohmann::ordered_json& value) {
    std::string text = JsonEncoder::encode(value, JsonEncoder::Options::prettySortedPlainSlashes());
    if (!StructuredRunOutput::isValidUTF8(text)) {
        throw ValidationError("Could not encode the capability catalog as UTF-8.");
    }
    return text;
}

std::string CatalogCommand::showText(const ZandrelCapabilityDocument& document,
                                     const std::optional<std::string>& id, bool json) {
    if (id) {
        const auto capability = ZandrelCapabilityCatalog::command(*id, document);
        if (!capability) {
            std::vector<std::string> known;
            for (const auto& command : document.commands) {
                known.push_back(command.id);
            }
            throw ValidationError("Unknown capability '" + *id + "'. Known ids: " + joined(known, ", "));
        }
        return json ? encode(capability->toJson()) + "\n" : capabilityText(*capability);
    }
    if (json) {
        return encode(document.toJson()) + "\n";
    }
    std::string text;
    for (const auto& command : document.commands) {
        text += command.id + "\t" + command.title + "\n";
    }
    return text;
}

void CatalogCommand::validateCommandLine(const std::vector<std::string>& commandLine) {
    if (commandLine.empty()) {
        throw ValidationError(
            "Pass the command line after `--`, for example: catalog resolve -- music analyze song.wav");
    }
}

std::string CatalogCommand::resolveText(const std::vector<std::string>& commandLine, const Evaluate& evaluate,
                                        bool json) {
    validateCommandLine(commandLine);
    const auto report = evaluate(commandLine);
    if (!report) {
        throw ValidationError("`" + joined(commandLine, " ") +
                              "` is not a command in the capability catalog.");
    }
    return json ? encode(report->toJson()) + "\n" : reportText(*report);
}

}  // namespace zandrel
