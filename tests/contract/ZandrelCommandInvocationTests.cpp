#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {
namespace {

using Kind = ZandrelCapabilityValueKind;
using Strings = std::vector<std::string>;
using Values = std::map<std::string, Strings>;

ZandrelCommandCapability generateCommand() {
    ZandrelCommandCapability command;
    command.id = "image.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--input", .kind = Kind::file},
        {.flag = "--seed", .kind = Kind::integer},
        {.flag = "--prompt", .aliases = {"-p"}},
        {.flag = "--stream", .kind = Kind::boolean},
        {.flag = "--model", .aliases = {"-m", "--checkpoint"}},
        {.flag = "--lora", .repeatable = true},
        {.flag = "-x", .kind = Kind::boolean},
        {.flag = "-a"},
        {.flag = "-b", .kind = Kind::number},
        {.flag = "--shared", .aliases = {"-s"}},
        {.flag = "--later", .aliases = {"-s"}},
        {.flag = "-é", .kind = Kind::boolean},
    };
    return command;
}

struct Case {
    std::string name;
    Strings arguments;
    Values values;
    Strings positionals;
    Strings undeclared;
};

TEST(ZandrelCommandInvocation, SplitsArgumentsIntoValuesPositionalsAndUndeclaredWords) {
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}, {}},
        {"a lone dash is a value", {"--input", "-", "-"}, {{"--input", {"-"}}}, {"-"}, {}},
        {"the end-of-options marker",
         {"--seed", "3", "--", "--model", "x", "--"},
         {{"--seed", {"3"}}},
         {"--model", "x", "--"},
         {}},
        {"a negative number is no value", {"--seed", "-1"}, {{"--seed", {}}}, {}, {"-1"}},
        {"an inline negative number", {"--seed=-1"}, {{"--seed", {"-1"}}}, {}, {}},
        {"an option never takes an option",
         {"--prompt", "--seed", "4"},
         {{"--prompt", {}}, {"--seed", {"4"}}},
         {},
         {}},
        {"an empty inline value", {"--prompt="}, {{"--prompt", {""}}}, {}, {}},
        {"the first equals sign splits", {"--prompt=a=b"}, {{"--prompt", {"a=b"}}}, {}, {}},
        {"an empty word is a value", {"--prompt", ""}, {{"--prompt", {""}}}, {}, {}},
        {"a switch drops an inline value", {"--stream=false"}, {{"--stream", {}}}, {}, {}},
        {"a switch takes no value", {"--stream", "cat.png"}, {{"--stream", {}}}, {"cat.png"}, {}},
        {"an alias records the primary flag",
         {"-m", "tiny", "--checkpoint=big"},
         {{"--model", {"big"}}},
         {},
         {}},
        {"the last value wins", {"--model", "a", "--model", "b"}, {{"--model", {"b"}}}, {}, {}},
        {"a repeatable option keeps every value",
         {"--lora", "a", "--lora=b", "--lora"},
         {{"--lora", {"a", "b"}}},
         {},
         {}},
        {"a later bare occurrence keeps the value",
         {"--model", "a", "--model"},
         {{"--model", {"a"}}},
         {},
         {}},
        {"positionals interleave",
         {"one", "--seed", "2", "two", "-p", "hi", "three"},
         {{"--seed", {"2"}}, {"--prompt", {"hi"}}},
         {"one", "two", "three"},
         {}},
        {"undeclared long options stay whole",
         {"--draft-model=3", "--draft-model", "x"},
         {},
         {"x"},
         {"--draft-model=3", "--draft-model"}},
        {"a group splits out its undeclared letters", {"-xz"}, {{"-x", {}}}, {}, {"-z"}},
        {"an undeclared letter with a value stays whole", {"-z=1"}, {}, {}, {"-z=1"}},
        {"punctuation is no group", {"-a.b"}, {}, {}, {"-a.b"}},
        {"value letters take the following words in order",
         {"-ab", "x", "y", "z"},
         {{"-a", {"x"}}, {"-b", {"y"}}},
         {"z"},
         {}},
        {"a value letter without a following value",
         {"-xa", "--seed", "1"},
         {{"-x", {}}, {"-a", {}}, {"--seed", {"1"}}},
         {},
         {}},
        {"digits and other scripts are group letters", {"-x1é"}, {{"-x", {}}, {"-é", {}}}, {}, {"-1"}},
        {"a later option owns a shared spelling", {"-s", "v"}, {{"--later", {"v"}}}, {}, {}},
        {"a declared short option with an inline value", {"-a=5"}, {{"-a", {"5"}}}, {}, {}},
    };
    const ZandrelCommandCapability command = generateCommand();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ZandrelCommandInvocation invocation(command, entry.arguments);
        EXPECT_EQ(invocation.values, entry.values);
        EXPECT_EQ(invocation.positionals, entry.positionals);
        EXPECT_EQ(invocation.undeclared, entry.undeclared);
    }
}

TEST(ZandrelCommandInvocation, AnswersByPrimaryFlagOnly) {
    const ZandrelCommandInvocation invocation(generateCommand(),
                                              {"-m", "a", "--model", "b", "--stream", "--prompt"});
    EXPECT_TRUE(invocation.contains("--model"));
    EXPECT_FALSE(invocation.contains("-m"));
    EXPECT_EQ(invocation.value("--model"), "b");
    EXPECT_TRUE(invocation.contains("--stream"));
    EXPECT_FALSE(invocation.value("--stream"));
    EXPECT_TRUE(invocation.contains("--prompt"));
    EXPECT_FALSE(invocation.value("--prompt"));
    EXPECT_FALSE(invocation.contains("--seed"));
    EXPECT_FALSE(invocation.value("--seed"));
}

TEST(ZandrelCommandInvocation, BuildsFromValuesAndPositionalsWithNothingUndeclared) {
    const ZandrelCommandInvocation built(Values{{"--seed", {"3"}}}, Strings{"x"});
    EXPECT_TRUE(built.undeclared.empty());
    EXPECT_EQ(built, ZandrelCommandInvocation(generateCommand(), {"x", "--seed", "3"}));
    EXPECT_NE(built, ZandrelCommandInvocation(generateCommand(), {"x", "--seed", "3", "--unknown"}));
}

}  // namespace
}  // namespace zandrel
