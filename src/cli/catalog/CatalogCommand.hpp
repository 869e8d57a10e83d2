#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCapabilityDocument.hpp"
#include "contract/ZandrelFamilyResolutionReport.hpp"

namespace CLI {
class App;
}

namespace zandrel {

class CLICommandTree;

// `catalog`: the machine-readable command contract, and what a command line would do.
struct CatalogCommand {
    // What resolving a command line gives: nothing when no command of the contract matches it.
    using Evaluate = std::function<std::optional<ZandrelFamilyResolutionReport>(
        const std::vector<std::string>& commandLine)>;

    static void install(CLICommandTree& tree, CLI::App& group);

    // Pretty, sorted, slashes left plain. Encoder errors pass through; text that is not UTF-8
    // fails with ValidationError.
    static std::string encode(const nlohmann::ordered_json& value);

    // The whole output of `catalog show`, each line ending in a line feed.
    static std::string showText(const ZandrelCapabilityDocument& document,
                                const std::optional<std::string>& id, bool json);

    // Throws ValidationError for an empty command line.
    static void validateCommandLine(const std::vector<std::string>& commandLine);
    // The whole output of `catalog resolve`, each line ending in a line feed.
    static std::string resolveText(const std::vector<std::string>& commandLine, const Evaluate& evaluate,
                                   bool json);
};

}  // namespace zandrel
