#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/support/CLIGateWarnings.hpp"
#include "cli/support/GateWarned.hpp"
#include "platform/JsonEncoder.hpp"

namespace zandrel {
namespace {

using Words = std::vector<std::string>;

struct SampleResult {
    std::string path;
    int steps = 0;

    nlohmann::ordered_json toJson() const { return {{"path", path}, {"steps", steps}}; }
};

TEST(GateWarned, WithoutWarningsEncodesExactlyLikeTheBareResult) {
    const SampleResult result{.path = "out/a.png", .steps = 4};
    const GateWarned wrapped(result, Words{});
    for (const auto options : {JsonEncoder::Options{}, JsonEncoder::Options::prettySorted()}) {
        EXPECT_EQ(JsonEncoder::encode(wrapped.toJson(), options),
                  JsonEncoder::encode(result.toJson(), options));
    }
}

TEST(GateWarned, AddsWarningsToTheResultsOwnObject) {
    const GateWarned wrapped(SampleResult{.path = "a.png", .steps = 80}, Words{"first", "second"});
    EXPECT_EQ(JsonEncoder::encode(wrapped.toJson()),
              R"({"path":"a.png","steps":80,"warnings":["first","second"]})");

    const GateWarned plain(nlohmann::json{{"ok", true}}, Words{"only"});
    EXPECT_EQ(JsonEncoder::encode(plain.toJson(), JsonEncoder::Options{.sortedKeys = true}),
              R"({"ok":true,"warnings":["only"]})");
}

TEST(CLIGateWarnings, ScopesNestAndRestoreAndStayOnTheirThread) {
    EXPECT_TRUE(CLIGateWarnings::current().empty());
    {
        const CLIGateWarnings::Scope outer(Words{"outer"});
        EXPECT_EQ(GateWarned(SampleResult{}).warnings, Words{"outer"});
        {
            const CLIGateWarnings::Scope inner(Words{"inner"});
            EXPECT_EQ(CLIGateWarnings::current(), Words{"inner"});
        }
        EXPECT_EQ(CLIGateWarnings::current(), Words{"outer"});
        EXPECT_TRUE(std::async(std::launch::async, [] { return CLIGateWarnings::current(); }).get().empty());
    }
    EXPECT_TRUE(CLIGateWarnings::current().empty());
}

}  // namespace
}  // namespace zandrel
