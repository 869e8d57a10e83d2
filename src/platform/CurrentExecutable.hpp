#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zandrel {

// Where the running program lives, so that it can start itself as a child process.
class CurrentExecutable {
public:
    // Keeps the program's first argument for the fallback below, which has no other way to learn it
    // when /proc is unavailable; main calls this once, before any thread starts.
    static void setArguments(int argc, const char* const* argv);

    // The first argument recorded by setArguments, when there was one.
    static std::optional<std::string> firstArgument();

    // The running program's path as the kernel records it (/proc/self/exe), or nothing when it
    // cannot be read. Files that belong to the program are found from this alone: the guesses of
    // `path` could land in the working folder.
    static std::optional<std::filesystem::path> imagePath();

    // The target of /proc/self/exe; without it, the first argument found by `locate`. Never fails.
    // For starting the program again as a child, not for finding files beside it.
    static std::filesystem::path path();

    // The lookup chain with its inputs given: the platform's answer when there is one; else the first
    // argument ("zandrel" when none or empty) unchanged when it begins with "/", else the path that
    // /usr/bin/which reports for it, else the argument taken relative to the working folder.
    static std::filesystem::path locate(const std::optional<std::filesystem::path>& platformPath,
                                        const std::optional<std::string>& firstArgument);
};

}  // namespace zandrel
