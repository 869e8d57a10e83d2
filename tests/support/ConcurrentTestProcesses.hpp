#pragma once

#include <gtest/gtest.h>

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

}  // namespace zandrel::processtest
