#include "cli/support/CLIComputeRuntimeCheck.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStderr.hpp"
#include "platform/CurrentExecutable.hpp"
#include "platform/FileLock.hpp"
#include "platform/RandomUUID.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel {

namespace {

constexpr std::string_view kOverride = "ZANDREL_ALLOW_METALLIB_MISMATCH";

std::filesystem::path libraryIn(const std::filesystem::path& folder) {
    return folder / kComputeLibraryFileName;
}

std::string mismatchSummary(const std::vector<CLIComputeRuntimeCheck::Mismatch>& mismatches) {
    std::string summary;
    for (const auto& mismatch : mismatches) {
        summary += (summary.empty() ? "" : "; ") + mismatch.field + " " + mismatch.stamped +
                   " != " + mismatch.expected;
    }
    return summary;
}

std::string mismatchError(const std::filesystem::path& location,
                          const std::vector<CLIComputeRuntimeCheck::Mismatch>& mismatches) {
    std::string entries;
    for (const auto& mismatch : mismatches) {
        entries += (entries.empty() ? "" : "\n") +
                   ("  " + mismatch.field + ": " + mismatch.stamped + "\n  required: " + mismatch.expected);
    }
    return "Stale compute library.\n\n" + entries + "\n  location: " + location.string() +
           "\n\nA mismatched compute library may silently corrupt inference. Rebuild it\nfrom this "
           "checkout:\n\n"
           "  scripts/run\n\nEmergency override (unsafe): " +
           std::string(kOverride) + "=1";
}

std::string missingLibraryError(const std::filesystem::path& executableDirectory) {
    return "The compute library " + std::string(kComputeLibraryFileName) +
           " is neither beside the executable in " + executableDirectory.string() +
           " nor in an install folder.\n\nThe build makes it beside pelio. Rebuild with\n\n  "
           "scripts/run\n\nand rerun "
           "the command.";
}

std::optional<std::filesystem::path> locateCandidate(const CLIComputeRuntimeCheck::Places& places) {
    std::error_code error;
    const auto own = std::filesystem::weakly_canonical(places.executableDirectory, error);
    for (const auto& folder : places.installFolders) {
        // The executable's own folder is never a source: there is nothing there to copy.
        if (std::filesystem::weakly_canonical(folder, error) == own) {
            continue;
        }
        if (std::filesystem::is_regular_file(libraryIn(folder), error)) {
            return libraryIn(folder);
        }
    }
    return std::nullopt;
}

// Serialised across processes by the lock beside the executable; the library is checked again once
// the lock is held, and it appears at once, by rename, or not at all.
void installIfMissing(const std::filesystem::path& candidate,
                      const std::filesystem::path& executableDirectory) {
    const auto target = libraryIn(executableDirectory);
    const FileLock lock = FileLock::acquire(executableDirectory /
                                            ("." + std::string(kComputeLibraryFileName) + ".install.lock"));
    if (std::filesystem::exists(target)) {
        return;
    }
    const auto temporary = executableDirectory / ("." + std::string(kComputeLibraryFileName) + ".tmp-" +
                                                  std::to_string(::getpid()) + "-" + randomUUID());
    try {
        std::filesystem::copy_file(candidate, temporary, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

std::optional<std::string> CLIComputeRuntimeCheck::normalizedVersion(std::string_view version) {
    const auto first = version.find_first_not_of(" \t\r\n");
    version = first == std::string_view::npos ? std::string_view{} : version.substr(first);
    const auto end = version.find_first_not_of("0123456789.");
    version = version.substr(0, end);
    std::vector<std::string_view> pieces;
    while (!version.empty() && pieces.size() < 3) {
        const auto dot = version.find('.');
        if (const auto piece = version.substr(0, dot); !piece.empty()) {
            pieces.push_back(piece);
        }
        version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
    }
    if (pieces.empty()) {
        return std::nullopt;
    }
    std::string joined(pieces.front());
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        joined += "." + std::string(pieces[index]);
    }
    return joined;
}

void CLIComputeRuntimeCheck::validateLinkedRuntime(const ComputeLibraryInfo& linked,
                                                   const ComputeLibraryInfo& expected) {
    const auto version = normalizedVersion(linked.atenVersion);
    if (!version) {
        throw ValidationError(
            "Unable to read the linked ATen version; refusing to load an unvalidatable compute library.");
    }
    if (*version != expected.atenVersion) {
        throw ValidationError("ATen runtime provenance mismatch.\n\n  linked aten: " + *version +
                              "\n  compiled expectation: " + expected.atenVersion +
                              "\n\nInstall the expected libtorch and rebuild zandrel with scripts/run.");
    }
}

std::vector<CLIComputeRuntimeCheck::Mismatch> CLIComputeRuntimeCheck::mismatches(
    const ComputeLibraryInfo& linked, const ComputeLibraryInfo& expected) {
    std::vector<Mismatch> found;
    if (linked.buildStamp != expected.buildStamp) {
        found.push_back({"build-stamp", linked.buildStamp, expected.buildStamp});
    }
    if (linked.libraryVersion != expected.libraryVersion) {
        found.push_back({"pelio-version", linked.libraryVersion, expected.libraryVersion});
    }
    return found;
}

CLIComputeRuntimeCheck::Places CLIComputeRuntimeCheck::defaultPlaces() {
    Places places{ComputeLibrary::defaultLocation().parent_path(), {}};
    if (const auto invoked = CurrentExecutable::firstArgument();
        invoked && invoked->find('/') != std::string::npos) {
        places.installFolders.push_back(std::filesystem::absolute(*invoked).lexically_normal().parent_path());
    }
    places.installFolders.emplace_back("/usr/local/bin");
    return places;
}

void CLIComputeRuntimeCheck::check(const Places& places, const EnvironmentMap& environment, bool quiet) {
    const auto location = libraryIn(places.executableDirectory);
    std::error_code error;
    if (!std::filesystem::exists(location, error)) {
        const auto candidate = locateCandidate(places);
        if (!candidate) {
            throw ValidationError(missingLibraryError(places.executableDirectory));
        }
        installIfMissing(*candidate, places.executableDirectory);
        if (!quiet) {
            CLIStderr::write("[zandrel] Installed " + location.string() + " for the compute kernels (from " +
                             candidate->string() + ").\n");
        }
    }
    ComputeLibraryInfo linked;
    try {
        linked = ComputeLibrary::open(location).info();
    } catch (const ComputeLibraryError& failure) {
        throw ValidationError(
            std::string(failure.what()) +
            "\n\nThe compute library must come from the same build as pelio. Rebuild with\n\n"
            "  scripts/run");
    }
    validate(linked, location, environment);
}

void CLIComputeRuntimeCheck::validate(const ComputeLibraryInfo& linked, const std::filesystem::path& location,
                                      const EnvironmentMap& environment) {
    const ComputeLibraryInfo expected = ComputeLibrary::expectedInfo();
    validateLinkedRuntime(linked, expected);
    const auto found = mismatches(linked, expected);
    if (found.empty()) {
        return;
    }
    if (!ZandrelEnvironmentSwitch::isEnabled(kOverride, false, environment)) {
        throw ValidationError(mismatchError(location, found));
    }
    CLIStderr::write("[zandrel] WARNING: running with a mismatched compute library (" +
                     mismatchSummary(found) + ") because " + std::string(kOverride) +
                     "=1. Expect corrupted output.\n");
}

void CLIComputeRuntimeCheck::ensureAvailable(bool quiet) {
    static std::mutex mutex;
    static bool passed = false;
    const std::lock_guard lock(mutex);
    if (!passed) {
        check(defaultPlaces(), currentEnvironment(), quiet);
        passed = true;
    }
}

}  // namespace zandrel
