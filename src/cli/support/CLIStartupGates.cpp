#include "cli/support/CLIStartupGates.hpp"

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

}  // namespace

CLICapabilityGate::Rejection::Rejection(std::vector<std::string> messages)
    : Error(joined(messages)), messages_(std::move(messages)) {}

CLICapabilityGate::Result CLICapabilityGate::pass(const std::vector<std::string>&) { return {}; }

std::vector<std::string> CLIEnvironmentGate::stderrLines(const std::vector<std::string>&,
                                                         const std::map<std::string, std::string>&) {
    return {};
}

void CLIProcessAdmissionBootstrap::acquireIfNeeded(const std::vector<std::string>&) {}

}  // namespace zandrel
