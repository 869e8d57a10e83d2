#include "contract/ZandrelCapabilityCatalog.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "contract/ZandrelCapabilityOptionGroup.hpp"

namespace zandrel {

namespace {

using Entry = const ZandrelCommandCapability& (*)();

// The document's fixed order, which listings, the unknown-id message and first-match lookups all
// follow. A new entry goes in at its own position of that order, not at the end: the commands of
// other areas stand before, between and after these.
constexpr std::array documentOrder{
    // Guide and catalog.
    Entry{&ZandrelCapabilityCatalog::guide},
    Entry{&ZandrelCapabilityCatalog::catalogResolve},
    // Configuration.
    Entry{&ZandrelCapabilityCatalog::configSet},
    Entry{&ZandrelCapabilityCatalog::configGet},
    Entry{&ZandrelCapabilityCatalog::configUnset},
    Entry{&ZandrelCapabilityCatalog::configList},
    Entry{&ZandrelCapabilityCatalog::configPath},
};

std::vector<ZandrelCommandCapability> catalogCommands() {
    std::vector<ZandrelCommandCapability> commands;
    commands.reserve(documentOrder.size());
    for (const Entry entry : documentOrder) {
        commands.push_back(entry());
    }
    return commands;
}

// Copied into the option lists of several commands. The option sets its own group, so the
// presentation step of each entry keeps "Run" instead of choosing one by the flag.
ZandrelCapabilityOption sharedRunOption(std::string flag, std::string label) {
    return {
        .flag = std::move(flag),
        .label = std::move(label),
        .kind = ZandrelCapabilityValueKind::boolean,
        .group = ZandrelCapabilityOptionGroup::run,
        .tier = ZandrelCapabilityOptionTier::expert,
    };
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

const ZandrelCapabilityOption& ZandrelCapabilityCatalog::receiptOption() {
    static const ZandrelCapabilityOption option = sharedRunOption("--receipt", "Result receipt");
    return option;
}

const ZandrelCapabilityOption& ZandrelCapabilityCatalog::progressJSONOption() {
    static const ZandrelCapabilityOption option = sharedRunOption("--progress-json", "Progress JSON");
    return option;
}

}  // namespace zandrel
