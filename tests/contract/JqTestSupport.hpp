#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/BoundedProcessRunner.hpp"

namespace zandrel {

// jq is the independent reader that shows the JSON Lines we write are what other tools parse.
inline constexpr const char* jqPath = "/usr/bin/jq";

// jq's compact re-encoding of every value in `file`, one a line. Call it under
// ASSERT_NO_FATAL_FAILURE: a failing jq run or a cut output ends the test.
inline void readWithJq(const std::filesystem::path& file, std::string& compactLines) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = jqPath;
    parameters.arguments = {"-c", ".", file.string()};
    parameters.timeoutSeconds = 30;
    parameters.outputLimitBytes = 1 << 20;
    const auto result = BoundedProcessRunner::run(parameters);
    ASSERT_EQ(result.terminationStatus, 0) << result.standardError.text;
    ASSERT_FALSE(result.standardOutput.truncated);
    compactLines = result.standardOutput.text;
}

}  // namespace zandrel
