#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.hpp"

namespace zandrel {

// Runs the external media programs (ffmpeg, ffprobe) as child processes. Arguments travel as an
// argument vector, never through a shell, so no file name can start another program; every run
// is bounded in time and in the output it keeps. Failures are MediaIOError values: missingTool
// when the program cannot be found or started, processFailed when it ends with a non-zero status
// or had to be stopped at a limit.
class FFmpegProcess {
public:
    FFmpegProcess() = delete;

    struct Result {
        // Everything the tool wrote on standard output, byte for byte.
        std::string outputData;
        // Standard error as UTF-8, ill-formed sequences replaced by U+FFFD.
        std::string errorText;

        bool operator==(const Result&) const = default;
    };

    struct Limits {
        // A one-shot run must end within this time. A streaming run may take as long as its
        // producer needs, but the tool must accept each piece of input, and end after the last
        // one, within it.
        double timeoutSeconds = 3600;
        // Standard output beyond this stops the tool and fails the run.
        std::int64_t outputLimitBytes = std::int64_t{256} << 20;
    };

    // The writing end of a streaming run's input.
    class InputPipe {
    public:
        // Blocks while the tool is busy. Throws std::system_error when the tool no longer reads.
        void write(std::string_view bytes);

    private:
        friend class FFmpegProcess;
        InputPipe(int descriptor, std::atomic<std::int64_t>& waitingSince)
            : descriptor_(descriptor), waitingSince_(waitingSince) {}

        int descriptor_;
        std::atomic<std::int64_t>& waitingSince_;
        bool readerGone_ = false;
    };

    // The argument by which a streaming run's arguments name the input it delivers.
    static constexpr std::string_view streamedInputArgument = "pipe:0";

    // Runs the tool with `standardInput` (when given) as its whole input; without it the tool
    // reads an empty input.
    static Result run(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::optional<std::string>& standardInput = std::nullopt);
    static Result run(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::optional<std::string>& standardInput, const Limits& limits);

    // Runs the tool while `writeInput` produces its input on the calling thread; the tool's
    // reading pace throttles the producer. The argument equal to `streamedInputArgument` is where
    // the tool finds the input. When `writeInput` fails, the tool is stopped and that failure
    // is reported, unless the tool had stopped reading because it failed itself.
    static Result runStreamingInput(const std::string& tool, const std::vector<std::string>& arguments,
                                    const std::function<void(InputPipe&)>& writeInput);
    static Result runStreamingInput(const std::string& tool, const std::vector<std::string>& arguments,
                                    const std::function<void(InputPipe&)>& writeInput, const Limits& limits);

    // A tool text containing "/" names the file itself; a bare name is looked up in the
    // folders of PATH, in order. Throws MediaIOError missingTool when no executable file qualifies.
    static std::filesystem::path resolveTool(const std::string& tool);

    // ffmpeg would otherwise read interactive commands from its standard input: "-nostdin" goes
    // first unless the caller already passes it. Other programs get the arguments unchanged.
    static std::vector<std::string> argumentsWithDisabledStdin(const std::filesystem::path& executable,
                                                               const std::string& rawTool,
                                                               std::vector<std::string> arguments);

    // A file location as a tool argument that is never read as an option (a leading "-") or as
    // another protocol (a ":" in the name).
    static std::string fileArgument(const std::filesystem::path& path);
};

}  // namespace zandrel
