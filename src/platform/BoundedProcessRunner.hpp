#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/Error.hpp"
#include "platform/FileDescriptor.hpp"

namespace zandrel {

// Runs one child process with a time limit and a cap on the output it keeps, so that no external
// program can hang the caller or flood its memory. The child leads a process group of its own, and
// stopping it signals that whole group, which reaches the grandchildren a shell script leaves behind.
class BoundedProcessRunner {
public:
    enum class RunErrorCase { outputIO, invalidLimits, launchFailed };

    class RunError : public CaseError<RunErrorCase> {
    public:
        static RunError outputIO(std::int32_t errnoValue);
        static RunError invalidLimits();
        static RunError launchFailed(const std::filesystem::path& executable, int errnoValue);

        // The system error number of outputIO and launchFailed; 0 for invalidLimits.
        std::int32_t errnoValue() const noexcept { return errno_; }

    private:
        RunError(Case errorCase, std::int32_t errnoValue, const std::string& message);

        std::int32_t errno_;
    };

    // The parent's side of one captured stream: a pipe whose read end never blocks, and the first
    // `limitBytes` bytes read from it. Reading continues past the limit so the child never stalls on
    // a full pipe; what is dropped only sets `truncated`.
    class Output {
    public:
        struct Capture {
            std::string text;
            bool truncated = false;

            bool operator==(const Capture&) const = default;
        };

        // Throws RunError outputIO when the pipe cannot be made or switched to non-blocking reads.
        explicit Output(std::int64_t limitBytes);
        Output(const Output&) = delete;
        Output& operator=(const Output&) = delete;

        // The end to hand to the child; it is close-on-exec, so only an explicit redirection passes it on.
        int writeDescriptor() const noexcept { return writeEnd_.get(); }
        bool atEnd() const noexcept { return atEnd_; }

        // Throw std::system_error when the system refuses to close a descriptor.
        void closeWriter();
        void close();

        // One non-blocking read of up to 64 KiB. The handler sees every byte read, before the limit
        // applies; its exceptions pass through. Returns whether anything was read: false at end of
        // file, when nothing is ready yet, or after an interrupted read. Other read errors throw
        // RunError outputIO.
        bool drain(const std::function<void(std::string_view)>& handler = {});

        // The kept bytes as UTF-8 (invalid sequences replaced by U+FFFD), followed by
        // "\n[output truncated]" when bytes were dropped.
        Capture capture() const;

    private:
        FileDescriptor readEnd_;
        FileDescriptor writeEnd_;
        bool atEnd_ = false;
        std::int64_t limitBytes_;
        std::string bytes_;
        bool truncated_ = false;
        std::vector<char> buffer_;
    };

    struct RunParameters {
        std::filesystem::path executable;
        // The arguments after the program name; the child sees `executable` as its argv[0].
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> workingDirectory;
        // Absent: the child inherits this process's environment. Present: exactly these variables.
        std::optional<EnvironmentMap> environment;
        // Absent: no time limit. Present: above 0 and finite.
        std::optional<double> timeoutSeconds;
        // Bytes kept per stream; 0 keeps nothing. Negative values are refused.
        std::int64_t outputLimitBytes = 0;
        // Standard error goes into the standard-output capture and handler.
        bool mergeStandardError = false;
        std::function<void(std::string_view)> standardOutputHandler;
        std::function<void(std::string_view)> standardErrorHandler;
        // Called once with the child's process id right after the launch; if it throws, the child
        // is stopped and the exception passes through.
        std::function<void(pid_t)> launchHook;
        // Checked every round; when it returns true the child is stopped and the run returns normally.
        std::function<bool()> stopCondition;
        // A stop request stops the child and makes run throw CancellationError.
        std::stop_token stopToken;
        // Absent: standard input is /dev/null. Present: these bytes, then end of file.
        std::optional<std::string> standardInput;
    };

    struct RunResult {
        // The exit status of a child that exited; 128 + the signal number of one a signal ended,
        // as shells report it.
        std::int32_t terminationStatus = 0;
        Output::Capture standardOutput;
        // Empty when standard error was merged into standard output.
        Output::Capture standardError;
        bool timedOut = false;
        // From the launch to the end of the final read of the outputs.
        double elapsedSeconds = 0;
    };

    // Blocks until the child exits and its outputs end, or until the time limit, the stop condition
    // or the stop token ends the run. Whatever way it returns or throws after the launch, the child
    // has been stopped if need be and reaped. Throws RunError, CancellationError, or what a handler,
    // hook or stop condition throws.
    static RunResult run(const RunParameters& parameters);

    // Stops a child of this process and the process group it leads: SIGTERM to the group and to the
    // child, a grace of 0.2 s, then SIGKILL to both. The child is not reaped; that is the caller's.
    // Does nothing for a process id of 0 or below or one equal to this process's own group.
    static void stop(pid_t processID);
};

}  // namespace zandrel
