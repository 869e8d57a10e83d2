#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "cli/support/TerminalMarkdownPresentation.hpp"

namespace zandrel {
namespace {

TEST(TerminalMarkdownPresentation, ModeSpellingsInOrder) {
    using Mode = TerminalMarkdownMode;
    EXPECT_EQ(allCases<Mode>(), (std::array{Mode::automatic, Mode::always, Mode::never}));
    EXPECT_EQ(toString(Mode::automatic), "auto");
    EXPECT_EQ(fromString<Mode>("always"), Mode::always);
    EXPECT_EQ(fromString<Mode>("never"), Mode::never);
    EXPECT_EQ(fromString<Mode>("Auto"), std::nullopt);
}

TEST(TerminalMarkdownPresentation, ResolveTakesTheFirstMatchingRule) {
    using Mode = TerminalMarkdownMode;
    struct Case {
        const char* name;
        Mode mode;
        bool stdoutIsTTY;
        bool isTextResponse;
        EnvironmentMap environment;
        TerminalMarkdownPresentation expected;
    };
    const TerminalMarkdownPresentation none{false, false, false};
    const TerminalMarkdownPresentation plain{true, false, false};
    const TerminalMarkdownPresentation noColor{true, true, false};
    const TerminalMarkdownPresentation full{true, true, true};
    const std::vector<Case> cases = {
        {"JSON response", Mode::always, true, false, {}, none},
        {"never", Mode::never, true, true, {}, none},
        {"auto into a pipe", Mode::automatic, false, true, {}, none},
        {"always into a pipe", Mode::always, false, true, {{"NO_COLOR", "1"}}, plain},
        {"auto on a dumb terminal", Mode::automatic, true, true, {{"TERM", "Dumb"}}, none},
        {"always on a dumb terminal", Mode::always, true, true, {{"TERM", "DUMB"}}, plain},
        {"dumb only when exact", Mode::automatic, true, true, {{"TERM", "dumb-ish"}}, full},
        {"empty NO_COLOR counts", Mode::automatic, true, true, {{"NO_COLOR", ""}}, noColor},
        {"NO_COLOR with always", Mode::always, true, true, {{"NO_COLOR", "yes"}, {"TERM", "xterm"}}, noColor},
        {"auto on a terminal", Mode::automatic, true, true, {{"TERM", "xterm-256color"}}, full},
        {"no TERM at all", Mode::always, true, true, {}, full},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(TerminalMarkdownPresentation::resolve(testCase.mode, testCase.stdoutIsTTY,
                                                        testCase.isTextResponse, testCase.environment),
                  testCase.expected)
            << testCase.name;
    }
}

}  // namespace
}  // namespace zandrel
