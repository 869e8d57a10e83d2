#pragma once

#include <string_view>

namespace zandrel {

// Raw writers of the two output channels: results on standard output, everything else
// (progress, warnings, notices, statistics) on standard error. No newline is added and
// write errors are not reported; callers keep lines whole by writing each in one call.
struct CLIStderr {
    static void write(std::string_view text);
};

struct CLIStdout {
    static void write(std::string_view text);
};

}  // namespace zandrel
