#pragma once

#include "cli/support/TerminalMarkdownMode.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

// What a Markdown stream may use. Colour never comes without styles, nor styles without rendering.
struct TerminalMarkdownPresentation {
    bool rendersMarkdown = false;
    bool usesANSIStyles = false;
    bool usesColor = false;

    bool operator==(const TerminalMarkdownPresentation&) const = default;

    // Decides from the user's choice and where the answer goes. A pipe or a dumb terminal gets
    // plain text even when rendering is forced, and "NO_COLOR" (set to anything, also empty)
    // keeps the attributes but drops the colours.
    static TerminalMarkdownPresentation resolve(TerminalMarkdownMode mode, bool stdoutIsTTY,
                                                bool isTextResponse, const EnvironmentMap& environment);
};

}  // namespace zandrel
