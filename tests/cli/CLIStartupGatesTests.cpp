#include <gtest/gtest.h>

#include "cli/support/CLIStartupGates.hpp"

namespace zandrel {
namespace {

using Words = std::vector<std::string>;

TEST(CLICapabilityGate, RecognisesBuiltInRequestsBeforeTheSeparatorOnly) {
    const std::pair<Words, bool> cases[] = {
        {{}, false},
        {{"---completion", "text"}, true},
        {{"image", "generate", "--help"}, true},
        {{"image", "--help=full"}, true},
        {{"image", "=--version"}, true},
        {{"image", "-vh"}, true},
        {{"image", "-h"}, true},
        {{"--version"}, true},
        {{"image", "--", "--help"}, false},
        {{"--", "--help"}, false},
        {{"image", "-v-h"}, false},
        {{"image", "--helpful"}, false},
        {{"image", "-x"}, false},
    };
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(CLICapabilityGate::requestsBuiltIn(words), expected) << testing::PrintToString(words);
    }
}

TEST(CLIEnvironmentGate, QuietSpellings) {
    const std::pair<Words, bool> cases[] = {
        {{"text", "chat", "--quiet"}, true},
        {{"text", "-q"}, true},
        {{"text", "-vq"}, true},
        {{"text", "--", "--quiet"}, false},
        {{"text", "--qq"}, false},
        {{"text", "-q-"}, false},
        {{"text"}, false},
    };
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(CLIEnvironmentGate::isQuiet(words), expected) << testing::PrintToString(words);
    }
}

TEST(CLIEnvironmentGate, ShowsControlCharactersOfValuesAndNamesEscaped) {
    const std::string booleans = ": expected a boolean (0, 1, true, false, yes, no, on, off).\n";
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::string line;
    };
    const Case cases[] = {
        {"escape, bell and a C1 control",
         {{"ZANDREL_ASR_DEBUG", "\x1b[2J\x07on\xc2\x9b"}},
         "Warning: Invalid value '\u241b[2J\u2407on\ufffd' for ZANDREL_ASR_DEBUG" + booleans},
        {"line feed, delete and a byte that is not UTF-8",
         {{"ZANDREL_ASR_DEBUG", "1\nWarning: forged\x7f\x9b"}},
         "Warning: Invalid value '1\u240aWarning: forged\u2421\ufffd' for ZANDREL_ASR_DEBUG" + booleans},
        {"a name",
         {{"ZANDREL_MODELS_DI\x1b", "/x"}},
         "Warning: Unknown environment variable ZANDREL_MODELS_DI\u241b (did you mean "
         "ZANDREL_MODELS_DIR?).\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CLIEnvironmentGate::stderrLines({"pelio", "text"}, testCase.environment),
                  std::vector<std::string>{testCase.line});
    }
}

}  // namespace
}  // namespace zandrel
