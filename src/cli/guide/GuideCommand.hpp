#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/guide/GuideTopic.hpp"
#include "cli/support/CLICommand.hpp"

namespace CLI {
class App;
}

namespace zandrel {

// `guide`: offline cookbooks by command path or by model, and the list of topics.
class GuideCommand : public CLICommand {
public:
    // The group node is the command itself: it has options and no subcommands.
    static void install(CLICommandTree& tree, CLI::App& group);

    void configure(CLI::App& app) override;
    void run() override;

    // The whole output for the parsed values, without the final line feed.
    std::string output() const;

    // Throws ValidationError for unknown words or a model the topic does not cover.
    static GuideTopic resolveEntry(const std::vector<std::string>& commandPath,
                                   const std::optional<std::string>& model);
    // The guide's Markdown, headed by the model focus line when a model is given, or its JSON record.
    static std::string render(const GuideTopic& entry, const std::optional<std::string>& model, bool json);
    static std::string renderList(bool json);
    static std::string renderListMarkdown();

private:
    bool list_ = false;
    bool listModels_ = false;
    std::optional<std::string> model_;
    bool json_ = false;
    bool markdown_ = false;
    std::vector<std::string> commandPath_;
};

}  // namespace zandrel
