#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComputeLibrary.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

// Before any array work, makes sure the compute library beside the executable is exactly the one
// this executable was built with: a library of another build can load without complaint and
// silently corrupt inference. A library missing beside the executable is installed there from an
// install folder, under a lock shared by every process. The check's own failures are validation
// errors with repair guidance.
struct CLIComputeRuntimeCheck {
    // One disagreeing field of the library's report.
    struct Mismatch {
        std::string field;
        std::string stamped;
        std::string expected;
        bool operator==(const Mismatch&) const = default;
    };

    // Where the check looks: the executable's folder, and the install folders that may hold a
    // library to copy beside it.
    struct Places {
        std::filesystem::path executableDirectory;
        std::vector<std::filesystem::path> installFolders;
    };

    // Runs the whole check once per process; later calls after a success return at once. `quiet`
    // silences only the "Installed" notice.
    static void ensureAvailable(bool quiet);
    // The check without the once-per-process memory, for the places and environment given.
    static void check(const Places& places, const EnvironmentMap& environment, bool quiet);

    // The executable's folder; the folder of the program as invoked and /usr/local/bin.
    static Places defaultPlaces();

    // Judges a library's report against this executable's build; a stale stamp is an error unless
    // the override is on, when it is a warning.
    static void validate(const ComputeLibraryInfo& linked, const std::filesystem::path& location,
                         const EnvironmentMap& environment);
    // Build stamp and program version of `linked` against `expected`, in that order.
    static std::vector<Mismatch> mismatches(const ComputeLibraryInfo& linked,
                                            const ComputeLibraryInfo& expected);
    // The leading run of digits and dots, at most three pieces; nothing when none is left.
    static std::optional<std::string> normalizedVersion(std::string_view version);
    // Throws ValidationError unless the linked ATen version is the expected one.
    static void validateLinkedRuntime(const ComputeLibraryInfo& linked, const ComputeLibraryInfo& expected);
};

}  // namespace zandrel
