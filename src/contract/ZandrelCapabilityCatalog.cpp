#include "contract/ZandrelCapabilityCatalog.hpp"

#include <algorithm>
#include <cstddef>

namespace zandrel {

namespace {

// The one table of command records. Order matters: lookups by id and by command path prefer the
// earlier of two equal candidates, so a new command appends its record at the end.
std::vector<ZandrelCommandCapability> catalogCommands() {
    return {};
}

// Option parsing starts at the first word that looks like an option ("-" and "--" included), so a
// command path never reaches past it.
std::size_t leadingWordCount(const std::vector<std::string>& commandLine) {
    const auto firstOption =
        std::ranges::find_if(commandLine, [](const std::string& word) { return word.starts_with('-'); });
    return static_cast<std::size_t>(firstOption - commandLine.begin());
}

bool pathPrefixes(const std::vector<std::string>& path, const std::vector<std::string>& commandLine,
                  std::size_t leadingWords) {
    return path.size() <= leadingWords && std::equal(path.begin(), path.end(), commandLine.begin());
}

}  // namespace

const ZandrelCapabilityDocument& ZandrelCapabilityCatalog::document() {
    static const ZandrelCapabilityDocument catalogDocument{.schemaVersion = schemaVersion,
                                                           .commands = catalogCommands()};
    return catalogDocument;
}

std::optional<ZandrelCommandCapability> ZandrelCapabilityCatalog::command(std::string_view id) {
    return command(id, document());
}

std::optional<ZandrelCommandCapability> ZandrelCapabilityCatalog::command(
    std::string_view id, const ZandrelCapabilityDocument& in) {
    const auto found = std::ranges::find(in.commands, id, &ZandrelCommandCapability::id);
    if (found == in.commands.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<ZandrelCapabilityCatalog::CommandLineMatch> ZandrelCapabilityCatalog::capability(
    const std::vector<std::string>& commandLine) {
    return capability(commandLine, document());
}

std::optional<ZandrelCapabilityCatalog::CommandLineMatch> ZandrelCapabilityCatalog::capability(
    const std::vector<std::string>& commandLine, const ZandrelCapabilityDocument& in) {
    const std::size_t leadingWords = leadingWordCount(commandLine);
    const ZandrelCommandCapability* winner = nullptr;
    for (const auto& candidate : in.commands) {
        if (pathPrefixes(candidate.command, commandLine, leadingWords) &&
            (winner == nullptr || candidate.command.size() > winner->command.size())) {
            winner = &candidate;
        }
    }
    if (winner == nullptr) {
        return std::nullopt;
    }
    return CommandLineMatch{
        .capability = *winner,
        .arguments = {commandLine.begin() + static_cast<std::ptrdiff_t>(winner->command.size()),
                      commandLine.end()},
    };
}

}  // namespace zandrel
