#include "platform/CurrentExecutable.hpp"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::string_view defaultProgramName = "zandrel";
constexpr std::int64_t lookupOutputLimitBytes = 65536;

struct RecordedArguments {
    std::mutex mutex;
    std::optional<std::string> first;
};

RecordedArguments& recordedArguments() {
    static RecordedArguments arguments;
    return arguments;
}

std::filesystem::path relativeToWorkingFolder(const std::filesystem::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    std::error_code error;
    const std::filesystem::path workingFolder = std::filesystem::current_path(error);
    return error ? path : workingFolder / path;
}

std::optional<std::filesystem::path> searchPathLookup(const std::string& name) {
    try {
        const auto result = BoundedProcessRunner::run({
            .executable = "/usr/bin/which",
            .arguments = {name},
            .outputLimitBytes = lookupOutputLimitBytes,
        });
        if (result.terminationStatus != 0) {
            return std::nullopt;
        }
        std::string found = trimmed(result.standardOutput.text);
        if (found.empty()) {
            return std::nullopt;
        }
        return std::filesystem::path(std::move(found));
    } catch (const std::exception&) {
        // A failed lookup only means falling back to the working folder.
        return std::nullopt;
    }
}

}  // namespace

void CurrentExecutable::setArguments(int argc, const char* const* argv) {
    RecordedArguments& arguments = recordedArguments();
    std::lock_guard lock(arguments.mutex);
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) {
        arguments.first = std::string(argv[0]);
    } else {
        arguments.first.reset();
    }
}

std::optional<std::string> CurrentExecutable::firstArgument() {
    RecordedArguments& arguments = recordedArguments();
    std::lock_guard lock(arguments.mutex);
    return arguments.first;
}

std::optional<std::filesystem::path> CurrentExecutable::imagePath() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
        }
        // readlink truncates silently; a full buffer may mean the path was longer.
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path CurrentExecutable::path() {
    return locate(imagePath(), firstArgument());
}

std::filesystem::path CurrentExecutable::locate(const std::optional<std::filesystem::path>& platformPath,
                                                const std::optional<std::string>& firstArgument) {
    if (platformPath && !platformPath->empty()) {
        return *platformPath;
    }
    const std::string name =
        firstArgument && !firstArgument->empty() ? *firstArgument : std::string(defaultProgramName);
    if (name.front() == '/') {
        return name;
    }
    if (const auto found = searchPathLookup(name)) {
        return relativeToWorkingFolder(*found);
    }
    return relativeToWorkingFolder(name);
}

}  // namespace zandrel
