#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "decode/GenerationProgress.hpp"

namespace zandrel {

// The progress printers of generators that report GenerationProgress. Commands use these
// rather than formatting progress themselves.
struct CLIGenerationProgressPrinter {
    using Write = std::function<void(const std::string&)>;

    static constexpr std::string_view flagHelp =
        "Stream progress to stderr as JSON lines (one object per event) instead of human-readable text. "
        "Takes precedence over --quiet for progress output.";

    // {"event":"progress","stage":STAGE,"step":N,"total_steps":N} without its newline. Stage
    // texts are fixed identifiers, so they are inserted without escaping.
    static std::string progressJSONLine(std::string_view stage, int step, int totalSteps);

    // Human progress on standard error (or `write`); one handler serves one run.
    static GenerationProgressHandler makeProgressHandler(Write write = stderrWrite());
    // Progress lines, dropping exact repeats of the previous event.
    static GenerationProgressHandler makeJSONProgressHandler(Write write = stderrWrite());

    static Write stderrWrite();
};

}  // namespace zandrel
