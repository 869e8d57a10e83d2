#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"
#include "platform/CurrentExecutable.hpp"
#include "platform/Environment.hpp"

namespace zandrel::processtest {

// Starts `count` copies of this test binary at once, each running only the disabled child test
// that `filter` names, with `variables` added to its environment and `indexVariable` set to its own
// index, and waits for all of them. Real processes, because a lock held by one open file of a
// process and the files written beside it behave across processes as they do for separate runs of
// the program, which threads of one process cannot show.
inline void runTestProcessesAtOnce(int count, const std::string& filter, const EnvironmentMap& variables,
                                   const std::string& indexVariable) {
    std::vector<BoundedProcessRunner::RunResult> results(static_cast<std::size_t>(count));
    {
        std::vector<std::jthread> launchers;
        for (int index = 0; index < count; ++index) {
            launchers.emplace_back([&, index] {
                EnvironmentMap environment = currentEnvironment();
                for (const auto& [name, value] : variables) {
                    environment[name] = value;
                }
                environment[indexVariable] = std::to_string(index);
                BoundedProcessRunner::RunParameters parameters;
                parameters.executable = CurrentExecutable::path();
                parameters.arguments = {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
                parameters.environment = std::move(environment);
                parameters.timeoutSeconds = 120;
                parameters.outputLimitBytes = 1 << 20;
                parameters.mergeStandardError = true;
                results[static_cast<std::size_t>(index)] = BoundedProcessRunner::run(parameters);
            });
        }
    }
    for (int index = 0; index < count; ++index) {
        const auto& result = results[static_cast<std::size_t>(index)];
        const std::string& output = result.standardOutput.text;
        EXPECT_EQ(result.terminationStatus, 0) << "child " << index << ":\n" << output;
        // A filter that matched nothing would pass without having written anything.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << "child " << index << ":\n"
                                                                          << output;
    }
}

// What a child test started by runTestProcessesAtOnce works on: the shared file and its own index.
// Nothing when the child runs on its own, outside such a parent.
struct ChildSetting {
    std::string file;
    std::string index;
};

inline std::optional<ChildSetting> childSetting(const char* fileVariable, const char* indexVariable) {
    const char* file = std::getenv(fileVariable);
    const char* index = std::getenv(indexVariable);
    if (file == nullptr || index == nullptr) {
        return std::nullopt;
    }
    return ChildSetting{file, index};
}

}  // namespace zandrel::processtest
