#include "cli/guide/GuideCommand.hpp"

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/guide/GuideListRow.hpp"
#include "cli/guide/GuideRegistry.hpp"
#include "cli/guide/ModelGuideRegistry.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStderr.hpp"
#include "cli/support/StructuredRunOutput.hpp"
#include "contract/ContractText.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

constexpr const char* kDiscussion =
    "Prints Markdown guidance for a command topic, or JSON when --json is set.\n\nExamples:\n"
    "  zandrel guide --list\n"
    "  zandrel guide --list-models\n"
    "  zandrel guide --model image-klein-max\n"
    "  zandrel guide --list --markdown > guides.md\n"
    "  zandrel guide music generate\n"
    "  zandrel guide image generate --model image-zimage-nano\n"
    "  zandrel guide music generate --json";

std::string encodeUTF8(const nlohmann::json& value, const char* invalidMessage) {
    std::string text = JsonEncoder::encode(value, JsonEncoder::Options::prettySorted());
    if (!StructuredRunOutput::isValidUTF8(text)) {
        throw ValidationError(invalidMessage);
    }
    return text;
}

std::string markdownCell(std::string text) {
    std::string escaped;
    for (const char character : text) {
        if (character == '|') {
            escaped += "\\|";
        } else {
            escaped += character == '\n' ? ' ' : character;
        }
    }
    return escaped;
}

}  // namespace

void GuideCommand::install(CLICommandTree& tree, CLI::App& group) {
    tree.setCommand(group, std::make_unique<GuideCommand>());
}

void GuideCommand::configure(CLI::App& app) {
    app.footer(kDiscussion);
    app.add_flag("--list", list_, "List available guide topics.");
    app.add_flag("--list-models", listModels_,
                 "List offline model handbook families and their managed model IDs.");
    app.add_option("--model", model_, "Focus the guide on a supported managed model ID.");
    app.add_flag("--json", json_, "Emit JSON instead of Markdown.");
    app.add_flag("--markdown", markdown_,
                 "Render the topic list as a Markdown table (redirect to a Markdown file).");
    app.add_option("commandPath", commandPath_, "Command path to read, for example: music generate.");
}

void GuideCommand::run() {
    CLIStdout::write(output() + "\n");
}

std::string GuideCommand::output() const {
    if (listModels_) {
        return ModelGuideRegistry::renderList(json_, markdown_);
    }
    if (list_ || (commandPath_.empty() && !model_)) {
        return markdown_ ? renderListMarkdown() : renderList(json_);
    }
    if (!commandPath_.empty()) {
        return render(resolveEntry(commandPath_, model_), model_, json_);
    }
    const ModelGuide guide = ModelGuideRegistry::guide(*model_);
    return render(GuideTopic{guide.topic, guide.title, {}, guide.models, guide.resourceName}, model_, json_);
}

GuideTopic GuideCommand::resolveEntry(const std::vector<std::string>& commandPath,
                                      const std::optional<std::string>& model) {
    auto topic = GuideRegistry::topic(commandPath);
    if (!topic) {
        throw ValidationError("Unknown guide topic: " +
                              contract_text::joined(GuideRegistry::normalizedCommandPath(commandPath), " ") +
                              "\nRun `zandrel guide --list` to see available topics.");
    }
    GuideRegistry::validate(model, *topic);
    return *topic;
}

std::string GuideCommand::render(const GuideTopic& entry, const std::optional<std::string>& model,
                                 bool json) {
    std::string text = GuideRegistry::content(entry, model);
    if (model && !trimmed(*model).empty()) {
        text = "> Model focus: `" + *model + "`\n\n" + text;
    }
    if (!json) {
        return text;
    }
    const nlohmann::json payload = {{"topic", entry.topic},
                                    {"title", entry.title},
                                    {"commands", entry.commands()},
                                    {"models", entry.models},
                                    {"content", text}};
    return encodeUTF8(payload, "Failed to encode guide JSON as UTF-8.");
}

std::string GuideCommand::renderList(bool json) {
    if (json) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& topic : GuideRegistry::all()) {
            items.push_back({{"topic", topic.topic},
                             {"title", topic.title},
                             {"commands", topic.commands()},
                             {"models", topic.models}});
        }
        return encodeUTF8(items, "Failed to encode guide list JSON as UTF-8.");
    }
    std::vector<GuideListRow> rows;
    for (const auto& topic : GuideRegistry::all()) {
        const auto commands = topic.commands();
        rows.push_back({topic.topic, commands.empty() ? std::string() : commands.front(),
                        topic.models.empty() ? std::string("-") : contract_text::joined(topic.models, ", "),
                        topic.title});
    }
    const GuideListWidths widths(rows);
    std::vector<std::string> lines = {
        GuideListRow{"Topic", "Command", "Models", "Title"}.render(widths),
        std::string(widths.topic + widths.command + widths.models + 5 + 6, '-')};
    for (const auto& row : rows) {
        lines.push_back(row.render(widths));
    }
    lines.emplace_back();
    lines.emplace_back("Read one with: zandrel guide <command path>");
    return contract_text::joined(lines, "\n");
}

std::string GuideCommand::renderListMarkdown() {
    std::vector<std::string> lines = {"| Topic | Command | Models | Title | Description |",
                                      "| --- | --- | --- | --- | --- |"};
    for (const auto& topic : GuideRegistry::all()) {
        const auto commands = topic.commands();
        const std::vector<std::string> cells = {
            topic.topic, "`" + (commands.empty() ? std::string() : commands.front()) + "`",
            topic.models.empty() ? std::string("-") : contract_text::joined(topic.models, "<br>"),
            topic.title, GuideRegistry::purposeSummary(topic)};
        std::string line = "|";
        for (const auto& cell : cells) {
            line += " " + markdownCell(cell) + " |";
        }
        lines.push_back(line);
    }
    return contract_text::joined(lines, "\n");
}

}  // namespace zandrel
