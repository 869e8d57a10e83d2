#include "media/FFmpegProcess.hpp"

#include "platform/RandomUUID.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "media/MediaIOError.hpp"
#include "media/MediaTemporaryFile.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "platform/CancellationError.hpp"
#include "platform/PipeWrite.hpp"
#include "platform/SystemError.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

// Tools explain their failures in a few lines; a tool that floods standard error is cut here.
constexpr std::int64_t errorTextLimitBytes = std::int64_t{1} << 20;
constexpr auto fifoOpenPause = std::chrono::milliseconds(1);

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isExecutableFile(const std::filesystem::path& candidate) {
    std::error_code error;
    return std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0;
}

std::string lastComponentLowercased(const std::filesystem::path& path) {
    return lowercased(path.filename().string());
}

// Keeps standard output byte for byte (the runner's own capture decodes it as text) and notes
// when it grows beyond the limit, so the run can be stopped.
class OutputCollector {
public:
    explicit OutputCollector(std::int64_t limitBytes) : limitBytes_(limitBytes) {}

    void append(std::string_view chunk) {
        if (exceeded_) {
            return;
        }
        if (static_cast<std::int64_t>(bytes_.size() + chunk.size()) > limitBytes_) {
            exceeded_ = true;
            return;
        }
        bytes_.append(chunk);
    }

    bool exceeded() const noexcept { return exceeded_; }
    std::string take() { return std::move(bytes_); }

private:
    std::int64_t limitBytes_;
    std::string bytes_;
    bool exceeded_ = false;
};

BoundedProcessRunner::RunParameters baseParameters(const std::filesystem::path& executable,
                                                   std::vector<std::string> arguments,
                                                   OutputCollector& collector) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = executable;
    parameters.arguments = std::move(arguments);
    parameters.outputLimitBytes = errorTextLimitBytes;
    parameters.standardOutputHandler = [&collector](std::string_view chunk) { collector.append(chunk); };
    return parameters;
}

std::string secondsText(double seconds) {
    return mediaErrorNumberText(seconds);
}

FFmpegProcess::Result finish(const std::string& tool, const BoundedProcessRunner::RunResult& run,
                             OutputCollector& collector, bool stalled, const FFmpegProcess::Limits& limits) {
    std::string errorText = run.standardError.text;
    if (collector.exceeded()) {
        errorText +=
            "\nStopped: standard output exceeded " + std::to_string(limits.outputLimitBytes) + " bytes.";
        throw MediaIOError::processFailed(tool, run.terminationStatus, errorText);
    }
    if (run.timedOut || stalled) {
        errorText += "\nStopped: no progress within " + secondsText(limits.timeoutSeconds) + " seconds.";
        throw MediaIOError::processFailed(tool, run.terminationStatus, errorText);
    }
    if (run.terminationStatus != 0) {
        throw MediaIOError::processFailed(tool, run.terminationStatus, errorText);
    }
    return FFmpegProcess::Result{collector.take(), std::move(errorText)};
}

// A launch failure means the program could not be started at all, which callers treat like a
// missing program (and may fall back from).
BoundedProcessRunner::RunResult runMappingLaunchFailure(
    const std::string& tool, const BoundedProcessRunner::RunParameters& parameters) {
    try {
        return BoundedProcessRunner::run(parameters);
    } catch (const BoundedProcessRunner::RunError& error) {
        if (error.errorCase() == BoundedProcessRunner::RunErrorCase::launchFailed) {
            throw MediaIOError::missingTool(tool);
        }
        throw;
    }
}

// A private folder holding the named pipe through which a streaming run delivers its input. The
// tool opens the pipe by name, so no descriptor of ours has to be inherited by the child (where
// other children started at the same time would inherit it too).
class InputFifo {
public:
    InputFifo() {
        folder_ = std::filesystem::temp_directory_path() / ("zandrel-ffmpeg-" + randomUUID());
        if (::mkdir(folder_.c_str(), 0700) != 0) {
            throw std::filesystem::filesystem_error("mkdir", folder_, lastSystemError());
        }
        path_ = folder_ / "input";
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            const std::error_code error = lastSystemError();
            removeFolder();
            throw std::filesystem::filesystem_error("mkfifo", path_, error);
        }
    }
    InputFifo(const InputFifo&) = delete;
    InputFifo& operator=(const InputFifo&) = delete;
    ~InputFifo() { removeFolder(); }

    const std::filesystem::path& path() const noexcept { return path_; }

    // Waits until the tool has opened the pipe for reading. Gives an unopened descriptor when the
    // tool ended first.
    FileDescriptor openWriter(const std::atomic<bool>& toolEnded) const {
        while (true) {
            FileDescriptor writer(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (writer.isOpen()) {
                const int flags = ::fcntl(writer.get(), F_GETFL);
                if (flags < 0 || ::fcntl(writer.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
                    throw std::system_error(lastSystemError(), "fcntl");
                }
                return writer;
            }
            if (errno != ENXIO && errno != EINTR) {
                throw std::system_error(lastSystemError(), "open " + path_.string());
            }
            if (toolEnded.load()) {
                return FileDescriptor();
            }
            std::this_thread::sleep_for(fifoOpenPause);
        }
    }

private:
    void removeFolder() noexcept {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace

void FFmpegProcess::InputPipe::write(std::string_view bytes) {
    waitingSince_.store(nowNanoseconds());
    while (!bytes.empty()) {
        const ssize_t count = writeWithoutSigpipe(descriptor_, bytes);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const std::error_code error = lastSystemError();
            waitingSince_.store(0);
            readerGone_ = error.value() == EPIPE;
            throw std::system_error(error, "write to the media tool's input");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        waitingSince_.store(nowNanoseconds());
    }
    waitingSince_.store(0);
}

std::filesystem::path FFmpegProcess::resolveTool(const std::string& tool) {
    if (tool.find('/') != std::string::npos) {
        if (isExecutableFile(tool)) {
            return tool;
        }
        throw MediaIOError::missingTool(tool);
    }
    const char* searchPath = ::getenv("PATH");
    std::string_view folders = searchPath != nullptr ? searchPath : "";
    while (!folders.empty()) {
        const std::size_t separator = folders.find(':');
        const std::string_view folder = folders.substr(0, separator);
        folders = separator == std::string_view::npos ? std::string_view() : folders.substr(separator + 1);
        if (folder.empty() || tool.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / tool;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    throw MediaIOError::missingTool(tool);
}

std::vector<std::string> FFmpegProcess::argumentsWithDisabledStdin(const std::filesystem::path& executable,
                                                                   const std::string& rawTool,
                                                                   std::vector<std::string> arguments) {
    const bool isFFmpeg = lastComponentLowercased(executable) == "ffmpeg" ||
                          lastComponentLowercased(std::filesystem::path(rawTool)) == "ffmpeg";
    if (!isFFmpeg) {
        return arguments;
    }
    for (const std::string& argument : arguments) {
        if (argument == "-nostdin") {
            return arguments;
        }
    }
    arguments.insert(arguments.begin(), "-nostdin");
    return arguments;
}

std::string FFmpegProcess::fileArgument(const std::filesystem::path& path) {
    return "file:" + path.string();
}

FFmpegProcess::Result FFmpegProcess::run(const std::string& tool, const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& standardInput) {
    return run(tool, arguments, standardInput, Limits{});
}

FFmpegProcess::Result FFmpegProcess::runStreamingInput(const std::string& tool,
                                                       const std::vector<std::string>& arguments,
                                                       const std::function<void(InputPipe&)>& writeInput) {
    return runStreamingInput(tool, arguments, writeInput, Limits{});
}

FFmpegProcess::Result FFmpegProcess::run(const std::string& tool, const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& standardInput,
                                         const Limits& limits) {
    const std::filesystem::path executable = resolveTool(tool);
    OutputCollector collector(limits.outputLimitBytes);
    BoundedProcessRunner::RunParameters parameters =
        baseParameters(executable, argumentsWithDisabledStdin(executable, tool, arguments), collector);
    parameters.timeoutSeconds = limits.timeoutSeconds;
    parameters.standardInput = standardInput;
    parameters.stopCondition = [&collector] { return collector.exceeded(); };
    const BoundedProcessRunner::RunResult result = runMappingLaunchFailure(tool, parameters);
    return finish(tool, result, collector, false, limits);
}

FFmpegProcess::Result FFmpegProcess::runStreamingInput(const std::string& tool,
                                                       const std::vector<std::string>& arguments,
                                                       const std::function<void(InputPipe&)>& writeInput,
                                                       const Limits& limits) {
    const std::filesystem::path executable = resolveTool(tool);
    const InputFifo fifo;
    std::vector<std::string> toolArguments = argumentsWithDisabledStdin(executable, tool, arguments);
    for (std::string& argument : toolArguments) {
        if (argument == streamedInputArgument) {
            argument = fileArgument(fifo.path());
        }
    }

    // The producer runs on the calling thread (callers rely on that), so the runner, which blocks
    // until the tool ends, gets a thread of its own. The time limit counts only while this side
    // waits for the tool: to open its input, to take a piece of it, or to end after the last one.
    OutputCollector collector(limits.outputLimitBytes);
    std::atomic<std::int64_t> waitingSince{nowNanoseconds()};
    std::atomic<bool> stalled{false};
    std::atomic<bool> toolEnded{false};
    std::stop_source stopper;
    const auto limitNanoseconds = static_cast<std::int64_t>(limits.timeoutSeconds * 1e9);

    BoundedProcessRunner::RunParameters parameters =
        baseParameters(executable, std::move(toolArguments), collector);
    parameters.stopToken = stopper.get_token();
    parameters.stopCondition = [&] {
        const std::int64_t since = waitingSince.load();
        if (since != 0 && nowNanoseconds() - since > limitNanoseconds) {
            stalled = true;
        }
        return stalled.load() || collector.exceeded();
    };

    std::optional<BoundedProcessRunner::RunResult> runResult;
    std::exception_ptr runFailure;
    std::jthread runner([&] {
        try {
            runResult = runMappingLaunchFailure(tool, parameters);
        } catch (...) {
            runFailure = std::current_exception();
        }
        toolEnded = true;
    });

    FileDescriptor writer;
    try {
        writer = fifo.openWriter(toolEnded);
    } catch (...) {
        stopper.request_stop();
        throw;
    }
    if (writer.isOpen()) {
        InputPipe pipe(writer.get(), waitingSince);
        try {
            waitingSince = 0;
            writeInput(pipe);
            if (writer.close() != 0 && errno != EINTR) {
                throw std::system_error(lastSystemError(), "close the media tool's input");
            }
        } catch (...) {
            writer.close();
            if (!pipe.readerGone_) {
                stopper.request_stop();
            }
            waitingSince = nowNanoseconds();
            runner.join();
            const bool toolFailedFirst = pipe.readerGone_ && runResult && runResult->terminationStatus != 0;
            if (!toolFailedFirst) {
                throw;
            }
        }
    }
    waitingSince = nowNanoseconds();
    if (runner.joinable()) {
        runner.join();
    }
    if (runFailure) {
        std::rethrow_exception(runFailure);
    }
    return finish(tool, *runResult, collector, stalled.load(), limits);
}

}  // namespace zandrel
