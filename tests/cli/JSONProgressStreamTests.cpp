#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cli/support/JSONProgressStream.hpp"

namespace zandrel {
namespace {

struct Call {
    enum Kind { report, mark, finish } kind;
    std::string stage;
    int step = 0;
    int total = 0;
};

std::string line(const std::string& stage, int step, int total) {
    return R"({"event":"progress","stage":")" + stage + R"(","step":)" + std::to_string(step) +
           R"(,"total_steps":)" + std::to_string(total) + "}\n";
}

struct StreamCase {
    const char* name;
    std::vector<Call> calls;
    std::vector<std::tuple<std::string, int, int>> expected;
};

void PrintTo(const StreamCase& streamCase, std::ostream* out) { *out << streamCase.name; }

class JSONProgressStreamCases : public testing::TestWithParam<StreamCase> {};

TEST_P(JSONProgressStreamCases, WritesTheExpectedLines) {
    std::vector<std::string> written;
    JSONProgressStream stream([&](const std::string& text) { written.push_back(text); });
    for (const Call& call : GetParam().calls) {
        switch (call.kind) {
            case Call::report: stream.report(call.stage, call.step, call.total); break;
            case Call::mark: stream.mark(call.stage, call.step, call.total); break;
            case Call::finish: stream.finish(); break;
        }
    }
    std::vector<std::string> expected;
    for (const auto& [stage, step, total] : GetParam().expected) {
        expected.push_back(line(stage, step, total));
    }
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONProgressStreamCases,
    testing::Values(
        StreamCase{"RepeatDroppedAndStageClosedOnChange",
                   {{Call::report, "a", 1, 4}, {Call::report, "a", 2, 4}, {Call::report, "a", 2, 4},
                    {Call::report, "b", 1, 3}},
                   {{"a", 1, 4}, {"a", 2, 4}, {"a", 4, 4}, {"b", 1, 3}}},
        StreamCase{"RestartClosesFirst",
                   {{Call::report, "a", 3, 4}, {Call::report, "a", 1, 4}},
                   {{"a", 3, 4}, {"a", 4, 4}, {"a", 1, 4}}},
        StreamCase{"ZeroTotalNeverClosed", {{Call::report, "a", 1, 0}, {Call::finish}}, {{"a", 1, 0}}},
        StreamCase{"MilestonesCompletedOnFinish",
                   {{Call::mark, "window", 0, 5}, {Call::mark, "window", 0, 5}, {Call::mark, "window", 2, 5},
                    {Call::finish}},
                   {{"window", 0, 5}, {"window", 2, 5}, {"window", 5, 5}}},
        StreamCase{"NewTotalStartsNewStage",
                   {{Call::report, "a", 1, 4}, {Call::report, "a", 1, 8}},
                   {{"a", 1, 4}, {"a", 4, 4}, {"a", 1, 8}}},
        StreamCase{"FinishedStageNotClosedTwice",
                   {{Call::report, "a", 4, 4}, {Call::finish}, {Call::finish}},
                   {{"a", 4, 4}}},
        StreamCase{"MarkLeavesCurrentStageAlone",
                   {{Call::report, "denoising", 1, 2}, {Call::mark, "window", 1, 3}, {Call::report, "denoising", 2, 2},
                    {Call::finish}},
                   {{"denoising", 1, 2}, {"window", 1, 3}, {"denoising", 2, 2}, {"window", 3, 3}}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(JSONProgressStream, IsReusableAfterFinish) {
    std::vector<std::string> written;
    JSONProgressStream stream([&](const std::string& text) { written.push_back(text); });
    stream.report("a", 1, 2);
    stream.finish();
    stream.report("a", 1, 2);
    EXPECT_EQ(written, (std::vector<std::string>{line("a", 1, 2), line("a", 2, 2), line("a", 1, 2)}));
}

}  // namespace
}  // namespace zandrel
