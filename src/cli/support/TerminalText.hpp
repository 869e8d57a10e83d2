#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// Text from outside on its way to a terminal.
struct TerminalText {
    // Control characters would reach the terminal as commands: C0 controls and DEL become their
    // visible pictures (U+2400...U+241F, U+2421), C1 controls and bytes that are not UTF-8 become
    // U+FFFD. A tab only moves the cursor and stays.
    static std::string visible(std::string_view text);
    // The same for a text of several lines: each line feed still ends a line.
    static std::string visibleLines(std::string_view text);
};

}  // namespace zandrel
