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
        {{"text", "chat", "--quiet"}, true}, {{"text", "-q"}, true},      {{"text", "-vq"}, true},
        {{"text", "--", "--quiet"}, false},  {{"text", "--qq"}, false},   {{"text", "-q-"}, false},
        {{"text"}, false},
    };
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(CLIEnvironmentGate::isQuiet(words), expected) << testing::PrintToString(words);
    }
}

}  // namespace
}  // namespace zandrel
