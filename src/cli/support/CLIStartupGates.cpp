#include "cli/support/CLIStartupGates.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "cli/support/TerminalText.hpp"
#include "contract/ZandrelEnvironmentRegistry.hpp"

namespace zandrel {
namespace {

std::string joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const auto& message : messages) {
        if (!text.empty()) {
            text += "\n";
        }
        text += message;
    }
    return text;
}

constexpr std::array<std::string_view, 8> kBuiltInFlags = {"-h",           "--help",
                                                           "-help",        "--help-hidden",
                                                           "-help-hidden", "--experimental-dump-help",
                                                           "--version",    "--generate-completion-script"};

// The words before the first "--": what follows it belongs to the command, not to the parser.
std::vector<std::string> wordsBeforeSeparator(const std::vector<std::string>& words) {
    const auto separator = std::find(words.begin(), words.end(), "--");
    return {words.begin(), separator};
}

// A group of short flags such as "-vq": one dash, two or more letters or digits.
bool isShortFlagGroupWith(std::string_view word, char flag) {
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') {
        return false;
    }
    const std::string_view letters = word.substr(1);
    const bool allAlphanumeric = std::all_of(letters.begin(), letters.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    return allAlphanumeric && letters.find(flag) != std::string_view::npos;
}

bool isBuiltInFlag(std::string_view word) {
    std::string_view name = word;
    if (const auto equals = word.find('='); equals != std::string_view::npos) {
        name = equals == 0 ? word.substr(1) : word.substr(0, equals);
    }
    return std::find(kBuiltInFlags.begin(), kBuiltInFlags.end(), name) != kBuiltInFlags.end();
}

std::vector<std::string> withoutProgramPath(const std::vector<std::string>& arguments) {
    return arguments.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>(arguments.begin() + 1, arguments.end());
}

}  // namespace

CLICapabilityGate::Rejection::Rejection(std::vector<std::string> messages)
    : Error(joined(messages)), messages_(std::move(messages)) {}

bool CLICapabilityGate::requestsBuiltIn(const std::vector<std::string>& words) {
    if (words.empty()) {
        return false;
    }
    if (words.front() == "---completion") {
        return true;
    }
    const auto counted = wordsBeforeSeparator(words);
    return std::any_of(counted.begin(), counted.end(), [](const std::string& word) {
        return isBuiltInFlag(word) || isShortFlagGroupWith(word, 'h');
    });
}

bool CLIEnvironmentGate::isQuiet(const std::vector<std::string>& words) {
    const auto counted = wordsBeforeSeparator(words);
    return std::any_of(counted.begin(), counted.end(), [](const std::string& word) {
        return word == "--quiet" || word == "-q" || isShortFlagGroupWith(word, 'q');
    });
}

std::vector<std::string> CLIEnvironmentGate::stderrLines(
    const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    const auto words = withoutProgramPath(arguments);
    if (!words.empty() && words.front() == "status") {
        return {};
    }
    if (CLICapabilityGate::requestsBuiltIn(words) || isQuiet(words)) {
        return {};
    }
    const ZandrelEnvironmentAudit audit = ZandrelEnvironmentRegistry::audit(environment);
    std::vector<std::string> lines;
    if (audit.hasIssues()) {
        for (const auto& warning : audit.warnings()) {
            // Names and values are the environment's own and may carry terminal commands.
            lines.push_back("Warning: " + TerminalText::visible(warning) + "\n");
        }
    }
    return lines;
}

}  // namespace zandrel
