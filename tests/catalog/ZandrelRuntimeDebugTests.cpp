#include <gtest/gtest.h>

#include <string>

#include "catalog/ZandrelRuntimeDebug.hpp"

namespace zandrel {
namespace {

namespace Debug = ZandrelRuntimeDebug;

TEST(ZandrelRuntimeDebugTests, SwitchValuesDecideWhetherTracingIsOn) {
    const struct {
        EnvironmentMap environment;
        bool enabled;
    } cases[] = {
        {{{"ZANDREL_A", "  YeS \n"}}, true},
        {{{"ZANDREL_A", "2"}}, false},
        {{}, false},
        {{{"ZANDREL_A", "off"}, {"ZANDREL_B", "1"}}, true},
        {{{"ZANDREL_A", "no"}, {"ZANDREL_B", "maybe"}}, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Debug::isEnabled({"ZANDREL_A", "ZANDREL_B"}, testCase.environment), testCase.enabled);
    }
    EXPECT_FALSE(Debug::isEnabled({}, {{"ZANDREL_A", "1"}}));
}

TEST(ZandrelRuntimeDebugTests, LoggerIsAbsentWhenOff) {
    EXPECT_FALSE(Debug::logger({"ZANDREL_A"}, "[x]", {}));
}

TEST(ZandrelRuntimeDebugTests, LoggerWritesPrefixBlankMessageAndLineFeed) {
    const EnvironmentMap on{{"ZANDREL_A", "1"}};
    const struct {
        std::optional<std::string> prefix;
        std::string message;
        std::string line;
    } cases[] = {
        {"[minimax-h3-profile]", "block 3", "[minimax-h3-profile] block 3\n"},
        {"", "bare", "bare\n"},
        {std::nullopt, "bare", "bare\n"},
        {"[p]", "own\n", "[p] own\n\n"},
    };
    for (const auto& testCase : cases) {
        const auto logger = Debug::logger({"ZANDREL_A"}, testCase.prefix, on);
        ASSERT_TRUE(logger);
        ::testing::internal::CaptureStderr();
        (*logger)(testCase.message);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), testCase.line);
    }
}

TEST(ZandrelRuntimeDebugTests, WriteEvaluatesItsMessageOnlyWhenEnabled) {
    int evaluations = 0;
    const auto message = [&] {
        ++evaluations;
        return std::string("step done");
    };
    ::testing::internal::CaptureStderr();
    Debug::write(message, false);
    Debug::write(message, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "step done\n");
    EXPECT_EQ(evaluations, 1);
}

}  // namespace
}  // namespace zandrel
