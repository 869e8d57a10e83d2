#include <algorithm>
#include <array>
#include <string_view>

#include "catalog/ModelFamilyIdentifier.hpp"
#include "cli/support/CLIFamilyRouters.hpp"
#include "cli/support/CLIStartupGates.hpp"
#include "contract/ZandrelCapabilityCatalog.hpp"

namespace zandrel {
namespace {

struct AliasCommand {
    std::array<std::string_view, 2> words;
    std::array<std::string_view, 2> replacement;
};

// Spellings users know from before the commands moved under `image`; the contract only has the new ones.
constexpr std::array<AliasCommand, 3> kAliasCommands = {{
    {{"vision", "image-to-3d"}, {"image", "reconstruct-3d"}},
    {{"vision", "image-to-3d-trellis2"}, {"image", "reconstruct-3d-trellis2"}},
    {{"vision", "image-to-3d-multiview"}, {"image", "reconstruct-3d-multiview"}},
}};

constexpr std::string_view kModelsRoot = "--models-root";

// The root option belongs to no command, so it would otherwise read as an undeclared word.
std::vector<std::string> withoutRootOptions(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    for (auto word = words.begin(); word != words.end(); ++word) {
        if (*word == "--") {
            kept.insert(kept.end(), word, words.end());
            break;
        }
        if (*word == kModelsRoot) {
            if (std::next(word) == words.end()) {
                break;
            }
            ++word;
            continue;
        }
        if (word->starts_with(std::string(kModelsRoot) + "=")) {
            continue;
        }
        kept.push_back(*word);
    }
    return kept;
}

std::vector<std::string> withAliasesReplaced(std::vector<std::string> words) {
    for (const auto& alias : kAliasCommands) {
        if (words.size() >= alias.words.size() &&
            std::equal(alias.words.begin(), alias.words.end(), words.begin())) {
            std::copy(alias.replacement.begin(), alias.replacement.end(), words.begin());
            break;
        }
    }
    return words;
}

std::optional<CLICapabilityGate::Evaluation> evaluated(
    const std::optional<CLICapabilityGate::Invocation>& found) {
    if (!found) {
        return std::nullopt;
    }
    const auto& [capability, invocation] = *found;
    const auto identify = CLICapabilityGate::identify(capability, invocation);
    const auto resolution = CLICapabilityGate::resolution(capability, invocation);
    return CLICapabilityGate::Evaluation{capability, capability.report(resolution, invocation, identify)};
}

CLICapabilityGate::Pass passed(const std::optional<CLICapabilityGate::Invocation>& found) {
    if (!found || !found->first.routing) {
        return {};
    }
    const ZandrelFamilyResolutionReport report = evaluated(found)->second;
    if (!report.violations.empty()) {
        throw CLICapabilityGate::Rejection(report.violations);
    }
    CLICapabilityGate::Pass result{.warnings = report.warnings, .stderrLines = {}};
    if (!found->second.contains("--quiet")) {
        for (const auto& warning : report.warnings) {
            result.stderrLines.push_back("Warning: " + warning + "\n");
        }
    }
    return result;
}

std::vector<std::string> commandWords(const std::vector<std::string>& arguments) {
    return arguments.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>(arguments.begin() + 1, arguments.end());
}

}  // namespace

std::optional<CLICapabilityGate::Invocation> CLICapabilityGate::invocation(
    const std::vector<std::string>& commandLine) {
    return invocation(commandLine, ZandrelCapabilityCatalog::document());
}

std::optional<CLICapabilityGate::Invocation> CLICapabilityGate::invocation(
    const std::vector<std::string>& commandLine, const ZandrelCapabilityDocument& in) {
    const auto words = withAliasesReplaced(withoutRootOptions(commandLine));
    auto match = ZandrelCapabilityCatalog::capability(words, in);
    if (!match) {
        return std::nullopt;
    }
    ZandrelCommandInvocation split(match->capability, match->arguments);
    return Invocation{std::move(match->capability), std::move(split)};
}

ZandrelCommandCapability::Identify CLICapabilityGate::identify(const ZandrelCommandCapability& capability,
                                                               const ZandrelCommandInvocation& invocation) {
    return [id = capability.id, invocation](const std::string& model) {
        return ModelFamilyIdentifier::identify(id, model, invocation);
    };
}

ZandrelFamilyResolution CLICapabilityGate::resolution(const ZandrelCommandCapability& capability,
                                                      const ZandrelCommandInvocation& invocation) {
    const auto chooseDefault = [&capability](const std::vector<std::string>& candidates) {
        return ModelFamilyIdentifier::machineDefault(capability.id, candidates);
    };
    const auto routedFamily = [&capability, &invocation]() -> std::optional<std::string> {
        const auto& routers = CLIFamilyRouters::routers();
        const auto router = routers.find(capability.id);
        return router == routers.end() ? std::nullopt : router->second(invocation);
    };
    return capability.resolveFamily(invocation, "macos", identify(capability, invocation), chooseDefault,
                                    routedFamily);
}

std::optional<CLICapabilityGate::Evaluation> CLICapabilityGate::evaluate(
    const std::vector<std::string>& commandLine) {
    return evaluated(invocation(commandLine));
}

std::optional<CLICapabilityGate::Evaluation> CLICapabilityGate::evaluate(
    const std::vector<std::string>& commandLine, const ZandrelCapabilityDocument& in) {
    return evaluated(invocation(commandLine, in));
}

CLICapabilityGate::Pass CLICapabilityGate::pass(const std::vector<std::string>& arguments) {
    return pass(arguments, ZandrelCapabilityCatalog::document());
}

CLICapabilityGate::Pass CLICapabilityGate::pass(const std::vector<std::string>& arguments,
                                                const ZandrelCapabilityDocument& in) {
    const auto words = commandWords(arguments);
    if (requestsBuiltIn(words)) {
        return {};
    }
    return passed(invocation(words, in));
}

}  // namespace zandrel
