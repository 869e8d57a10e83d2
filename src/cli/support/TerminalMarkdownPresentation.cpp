#include "cli/support/TerminalMarkdownPresentation.hpp"

#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

bool isDumbTerminal(const EnvironmentMap& environment) {
    const auto term = environment.find("TERM");
    return term != environment.end() && lowercased(term->second) == "dumb";
}

}  // namespace

TerminalMarkdownPresentation TerminalMarkdownPresentation::resolve(TerminalMarkdownMode mode,
                                                                   bool stdoutIsTTY, bool isTextResponse,
                                                                   const EnvironmentMap& environment) {
    if (!isTextResponse || mode == TerminalMarkdownMode::never) {
        return {false, false, false};
    }
    if (!stdoutIsTTY || isDumbTerminal(environment)) {
        return {mode == TerminalMarkdownMode::always, false, false};
    }
    if (environment.contains("NO_COLOR")) {
        return {true, true, false};
    }
    return {true, true, true};
}

}  // namespace zandrel
