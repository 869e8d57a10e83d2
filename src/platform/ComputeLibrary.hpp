#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

// What the compute library says about itself.
struct ComputeLibraryInfo {
    std::string libraryVersion;  // the program version the library was built with
    std::string atenVersion;     // the ATen (libtorch) version it was compiled against
    std::string buildStamp;      // the build it belongs to; the executable expects its own
    bool operator==(const ComputeLibraryInfo&) const = default;
};

// The torch-free face of libzandrel_compute.so. The library fills it when it is opened;
// later subsystems add their factories here (generators, recognisers, ...), never ATen types.
struct ComputeRegistry {
    std::function<ComputeLibraryInfo()> info;
};

// Bumped whenever ComputeRegistry changes layout, so that a stale library beside a new
// executable is refused instead of called through the wrong layout.
inline constexpr int kComputeRegistryABI = 2;
inline constexpr const char* kComputeLibraryFileName = "libzandrel_compute.so";
inline constexpr const char* kComputeRegisterSymbol = "zandrel_compute_register";

// Signature of the entry the library exports: fills the registry; returns false when the
// ABI numbers differ.
using ComputeRegisterFunction = bool (*)(ComputeRegistry* registry, int abi);

enum class ComputeLibraryErrorCase { notFound, openFailed, missingEntry, abiMismatch, executableUnknown };

class ComputeLibraryError : public CaseError<ComputeLibraryErrorCase> {
public:
    using CaseError::CaseError;
};

// Loading ATen costs a process about 0.6 s and 160 MB, so the library is opened only when
// a command first needs arrays, and at most once per process.
class ComputeLibrary {
public:
    // The path of the running executable, or nothing when it cannot be read.
    using ExecutablePathReader = std::function<std::optional<std::filesystem::path>()>;

    // The library beside the running executable; ComputeLibraryError executableUnknown when the
    // executable's own path cannot be read, for the library is never looked for anywhere else.
    static std::filesystem::path defaultLocation();
    static std::filesystem::path defaultLocation(const ExecutablePathReader& executablePath);
    // Opens the library on first use; later calls return the same registry.
    static const ComputeRegistry& shared();
    static bool isOpen();
    // Opens a library at an explicit path without touching the shared one (tests, tools).
    static ComputeRegistry open(const std::filesystem::path& location);
    // What a library built together with this executable reports.
    static ComputeLibraryInfo expectedInfo();
};

}  // namespace zandrel
