#include "platform/BoundedProcessRunner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/CancellationError.hpp"
#include "platform/PipeWrite.hpp"
#include "platform/SystemError.hpp"

extern char** environ;

namespace zandrel {

namespace {

constexpr std::size_t readChunkBytes = 65536;
constexpr auto idlePause = std::chrono::milliseconds(10);
constexpr auto terminationGrace = std::chrono::milliseconds(200);
constexpr int finalDrainRounds = 16;
constexpr std::string_view truncationMarker = "\n[output truncated]";
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

std::string errnoText(int errnoValue) {
    return std::generic_category().message(errnoValue);
}

// A descriptor that closes with EINTR is closed all the same on Linux; retrying could close a
// descriptor another thread has just been given.
void closeOrThrow(FileDescriptor& descriptor) {
    if (descriptor.close() != 0 && errno != EINTR) {
        throw std::system_error(lastSystemError(), "close");
    }
}

// A pipe end numbered 0, 1 or 2 (possible when this process runs with a standard stream closed)
// would be overwritten by the child's own redirections before it is duplicated.
void moveAboveStandardStreams(FileDescriptor& end) {
    if (end.get() > STDERR_FILENO) {
        return;
    }
    FileDescriptor moved(::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.isOpen()) {
        throw BoundedProcessRunner::RunError::outputIO(errno);
    }
    end = std::move(moved);
}

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends are close-on-exec so that children launched by other threads at the same time do not
// inherit them.
Pipe makePipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) < 0) {
        throw BoundedProcessRunner::RunError::outputIO(errno);
    }
    Pipe pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    moveAboveStandardStreams(pipe.readEnd);
    moveAboveStandardStreams(pipe.writeEnd);
    return pipe;
}

// For the end this process polls, so that a quiet child never blocks the runner.
void makeNonBlocking(const FileDescriptor& end) {
    const int current = ::fcntl(end.get(), F_GETFL);
    if (current < 0 || ::fcntl(end.get(), F_SETFL, current | O_NONBLOCK) < 0) {
        throw BoundedProcessRunner::RunError::outputIO(errno);
    }
}

// Replaces each maximal ill-formed subsequence by one U+FFFD, the usual rule of lossy decoders.
std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        std::size_t length = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            secondLow = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            secondHigh = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            secondLow = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            secondHigh = 0x8F;
        } else {
            text += replacementCharacter;
            ++index;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && index + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[index + valid]);
            const unsigned char low = valid == 1 ? secondLow : 0x80;
            const unsigned char high = valid == 1 ? secondHigh : 0xBF;
            if (next < low || next > high) {
                break;
            }
            ++valid;
        }
        if (valid == length) {
            text.append(bytes.substr(index, length));
        } else {
            text += replacementCharacter;
        }
        index += valid;
    }
    return text;
}

// Writes the caller's input into the child's standard input from the polling loop, a piece at a
// time, so that a child which does not read cannot block the runner.
class StandardInputFeeder {
public:
    explicit StandardInputFeeder(std::string bytes) : bytes_(std::move(bytes)) {
        Pipe pipe = makePipe();
        makeNonBlocking(pipe.writeEnd);
        readEnd_ = std::move(pipe.readEnd);
        writeEnd_ = std::move(pipe.writeEnd);
        if (bytes_.empty()) {
            writeEnd_.close();
        }
    }

    int readDescriptor() const noexcept { return readEnd_.get(); }
    void closeReader() noexcept { readEnd_.close(); }

    // Returns whether bytes went out. A child that closes its input early only ends the feeding.
    bool feed() {
        if (!writeEnd_.isOpen()) {
            return false;
        }
        const std::string_view rest = std::string_view(bytes_).substr(written_);
        const ssize_t count = writeWithoutSigpipe(writeEnd_.get(), rest);
        if (count > 0) {
            written_ += static_cast<std::size_t>(count);
            if (written_ == bytes_.size()) {
                writeEnd_.close();
            }
            return true;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false;
        }
        writeEnd_.close();
        return false;
    }

private:
    std::string bytes_;
    std::size_t written_ = 0;
    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
};

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

struct ChildStreams {
    int standardInput = -1;  // -1: /dev/null
    int standardOutput = -1;
    int standardError = -1;
};

pid_t launch(const BoundedProcessRunner::RunParameters& parameters, const ChildStreams& streams) {
    const auto fail = [&](int errnoValue) {
        throw BoundedProcessRunner::RunError::launchFailed(parameters.executable, errnoValue);
    };

    SpawnFileActions actions;
    int status =
        streams.standardInput >= 0
            ? posix_spawn_file_actions_adddup2(actions.get(), streams.standardInput, STDIN_FILENO)
            : posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (status == 0) {
        status = posix_spawn_file_actions_adddup2(actions.get(), streams.standardOutput, STDOUT_FILENO);
    }
    if (status == 0) {
        status = posix_spawn_file_actions_adddup2(actions.get(), streams.standardError, STDERR_FILENO);
    }
    if (status == 0 && parameters.workingDirectory) {
        status = posix_spawn_file_actions_addchdir_np(actions.get(), parameters.workingDirectory->c_str());
    }
    if (status != 0) {
        fail(status);
    }

    // The own process group lets a stop reach every descendant at once. Signals start at their
    // defaults and unblocked, whatever this program ignores or blocks, so that SIGTERM and SIGPIPE
    // act on the child as the child expects.
    SpawnAttributes attributes;
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    status = posix_spawnattr_setflags(attributes.get(),
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (status == 0) {
        status = posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    if (status == 0) {
        status = posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    }
    if (status == 0) {
        status = posix_spawnattr_setsigdefault(attributes.get(), &allSignals);
    }
    if (status != 0) {
        fail(status);
    }

    std::string programName = parameters.executable.string();
    std::vector<std::string> arguments = parameters.arguments;
    std::vector<char*> argumentPointers;
    argumentPointers.push_back(programName.data());
    for (std::string& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    argumentPointers.push_back(nullptr);

    std::vector<std::string> variables;
    std::vector<char*> variablePointers;
    char** environment = environ;
    if (parameters.environment) {
        for (const auto& [name, value] : *parameters.environment) {
            variables.push_back(name + "=" + value);
        }
        for (std::string& variable : variables) {
            variablePointers.push_back(variable.data());
        }
        variablePointers.push_back(nullptr);
        environment = variablePointers.data();
    }

    pid_t processID = 0;
    status = posix_spawn(&processID, parameters.executable.c_str(), actions.get(), attributes.get(),
                         argumentPointers.data(), environment);
    if (status != 0) {
        fail(status);
    }
    return processID;
}

std::int32_t statusFromWait(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return waitStatus;
}

// Owns a launched child until it has been reaped: when an exception leaves the run, the child (and
// its group) is stopped and waited for, so no exit path leaves it running or unreaped.
class LaunchedChild {
public:
    explicit LaunchedChild(pid_t processID) noexcept : processID_(processID) {}
    LaunchedChild(const LaunchedChild&) = delete;
    LaunchedChild& operator=(const LaunchedChild&) = delete;
    ~LaunchedChild() {
        if (!settled_) {
            BoundedProcessRunner::stop(processID_);
            waitForExit();
        }
    }

    pid_t processID() const noexcept { return processID_; }

    bool hasExited() {
        if (!exited_) {
            reap(WNOHANG);
        }
        return exited_;
    }

    void stop() { BoundedProcessRunner::stop(processID_); }

    void waitForExit() {
        while (!exited_) {
            reap(0);
        }
    }

    // Called once the normal path has stopped and reaped the child itself.
    void settle() noexcept { settled_ = true; }

    std::int32_t terminationStatus() const noexcept { return status_; }

private:
    void reap(int options) {
        int waitStatus = 0;
        pid_t result = 0;
        do {
            result = ::waitpid(processID_, &waitStatus, options);
        } while (result < 0 && errno == EINTR);
        if (result == processID_) {
            status_ = statusFromWait(waitStatus);
            exited_ = true;
        } else if (result < 0) {
            // Reaped elsewhere (SIGCHLD ignored, or a wait for any child on another thread): the
            // child is gone but its status is lost, which -1 stands for.
            status_ = -1;
            exited_ = true;
        }
    }

    pid_t processID_;
    bool exited_ = false;
    std::int32_t status_ = -1;
    bool settled_ = false;
};

// Whether a child of this process has not exited yet; an exited child is left for its owner to reap.
bool isStillRunning(pid_t processID) {
    siginfo_t information{};
    int result = 0;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(processID), &information, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result == 0 && information.si_pid == 0;
}

void validate(const BoundedProcessRunner::RunParameters& parameters) {
    const bool timeoutValid = !parameters.timeoutSeconds ||
                              (*parameters.timeoutSeconds > 0 && std::isfinite(*parameters.timeoutSeconds));
    if (!timeoutValid || parameters.outputLimitBytes < 0) {
        throw BoundedProcessRunner::RunError::invalidLimits();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BoundedProcessRunner::RunError::RunError(Case errorCase, std::int32_t errnoValue, const std::string& message)
    : CaseError(errorCase, message), errno_(errnoValue) {}

BoundedProcessRunner::RunError BoundedProcessRunner::RunError::outputIO(std::int32_t errnoValue) {
    return RunError(Case::outputIO, errnoValue,
                    "Could not read child process output (errno " + std::to_string(errnoValue) + ").");
}

BoundedProcessRunner::RunError BoundedProcessRunner::RunError::invalidLimits() {
    return RunError(Case::invalidLimits, 0,
                    "Process timeout must be positive and finite, and output limit must be nonnegative.");
}

BoundedProcessRunner::RunError BoundedProcessRunner::RunError::launchFailed(
    const std::filesystem::path& executable, int errnoValue) {
    return RunError(Case::launchFailed, errnoValue,
                    "Could not launch " + executable.string() + ": " + errnoText(errnoValue) + ".");
}

BoundedProcessRunner::Output::Output(std::int64_t limitBytes)
    : limitBytes_(limitBytes), buffer_(readChunkBytes, '\0') {
    Pipe pipe = makePipe();
    makeNonBlocking(pipe.readEnd);
    readEnd_ = std::move(pipe.readEnd);
    writeEnd_ = std::move(pipe.writeEnd);
}

void BoundedProcessRunner::Output::closeWriter() {
    closeOrThrow(writeEnd_);
}

void BoundedProcessRunner::Output::close() {
    closeOrThrow(writeEnd_);
    closeOrThrow(readEnd_);
}

bool BoundedProcessRunner::Output::drain(const std::function<void(std::string_view)>& handler) {
    if (atEnd_) {
        return false;
    }
    const ssize_t count = ::read(readEnd_.get(), buffer_.data(), buffer_.size());
    if (count > 0) {
        const std::string_view chunk(buffer_.data(), static_cast<std::size_t>(count));
        if (handler) {
            handler(chunk);
        }
        const std::int64_t room =
            std::max<std::int64_t>(0, limitBytes_ - static_cast<std::int64_t>(bytes_.size()));
        const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(count, room));
        bytes_.append(chunk.substr(0, kept));
        if (kept < chunk.size()) {
            truncated_ = true;
        }
        return true;
    }
    if (count == 0) {
        atEnd_ = true;
        return false;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        return false;
    }
    throw RunError::outputIO(errno);
}

BoundedProcessRunner::Output::Capture BoundedProcessRunner::Output::capture() const {
    Capture result{decodeUTF8Lossy(bytes_), truncated_};
    if (truncated_) {
        result.text += truncationMarker;
    }
    return result;
}

void BoundedProcessRunner::stop(pid_t processID) {
    if (processID <= 0 || processID == ::getpgrp()) {
        return;
    }
    ::kill(-processID, SIGTERM);
    if (isStillRunning(processID)) {
        ::kill(processID, SIGTERM);
    }
    std::this_thread::sleep_for(terminationGrace);
    ::kill(-processID, SIGKILL);
    if (isStillRunning(processID)) {
        ::kill(processID, SIGKILL);
    }
}

BoundedProcessRunner::RunResult BoundedProcessRunner::run(const RunParameters& parameters) {
    validate(parameters);

    Output standardOutput(parameters.outputLimitBytes);
    std::optional<Output> standardError;
    if (!parameters.mergeStandardError) {
        standardError.emplace(parameters.outputLimitBytes);
    }
    std::optional<StandardInputFeeder> input;
    if (parameters.standardInput) {
        input.emplace(*parameters.standardInput);
    }

    throwIfCancelled(parameters.stopToken);

    const ChildStreams streams{
        .standardInput = input ? input->readDescriptor() : -1,
        .standardOutput = standardOutput.writeDescriptor(),
        .standardError = standardError ? standardError->writeDescriptor() : standardOutput.writeDescriptor(),
    };
    const auto start = std::chrono::steady_clock::now();
    LaunchedChild child(launch(parameters, streams));

    // Only the child may hold the write ends now, so end of file means the child side closed them.
    standardOutput.closeWriter();
    if (standardError) {
        standardError->closeWriter();
    }
    if (input) {
        input->closeReader();
    }
    if (parameters.launchHook) {
        parameters.launchHook(child.processID());
    }

    enum class Ending { finished, cancelled, stopCondition, timedOut };
    Ending ending = Ending::finished;
    while (true) {
        bool progressed = standardOutput.drain(parameters.standardOutputHandler);
        if (standardError && standardError->drain(parameters.standardErrorHandler)) {
            progressed = true;
        }
        if (input && input->feed()) {
            progressed = true;
        }
        const bool outputsEnded = standardOutput.atEnd() && (!standardError || standardError->atEnd());
        if (child.hasExited() && outputsEnded) {
            ending = Ending::finished;
            break;
        }
        if (parameters.stopToken.stop_requested()) {
            ending = Ending::cancelled;
            break;
        }
        if (parameters.stopCondition && parameters.stopCondition()) {
            ending = Ending::stopCondition;
            break;
        }
        if (parameters.timeoutSeconds && secondsSince(start) >= *parameters.timeoutSeconds) {
            ending = Ending::timedOut;
            break;
        }
        if (!progressed) {
            std::this_thread::sleep_for(idlePause);
        }
    }
    if (ending != Ending::finished) {
        child.stop();
    }
    child.waitForExit();

    for (int round = 0; round < finalDrainRounds; ++round) {
        bool progressed = standardOutput.drain(parameters.standardOutputHandler);
        if (standardError && standardError->drain(parameters.standardErrorHandler)) {
            progressed = true;
        }
        if (!progressed) {
            break;
        }
    }
    child.settle();

    RunResult result;
    result.elapsedSeconds = secondsSince(start);
    result.terminationStatus = child.terminationStatus();
    result.standardOutput = standardOutput.capture();
    if (standardError) {
        result.standardError = standardError->capture();
    }
    result.timedOut = ending == Ending::timedOut;
    standardOutput.close();
    if (standardError) {
        standardError->close();
    }

    if (ending == Ending::cancelled) {
        throw CancellationError();
    }
    return result;
}

}  // namespace zandrel
