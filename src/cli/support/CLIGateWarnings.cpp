#include "cli/support/CLIGateWarnings.hpp"

#include <utility>

namespace zandrel {
namespace {

thread_local std::vector<std::string> gateWarnings;

}  // namespace

const std::vector<std::string>& CLIGateWarnings::current() {
    return gateWarnings;
}

CLIGateWarnings::Scope::Scope(std::vector<std::string> warnings) : previous_(std::move(gateWarnings)) {
    gateWarnings = std::move(warnings);
}

CLIGateWarnings::Scope::~Scope() {
    gateWarnings = std::move(previous_);
}

}  // namespace zandrel
