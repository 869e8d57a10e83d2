#include "platform/ComputeLibrary.hpp"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "compute/ComputeBuildStamp.hpp"
#include "platform/CurrentExecutable.hpp"
#include "platform/ZandrelCLIVersion.hpp"

namespace zandrel {
namespace {

// Only the kernel's record of the executable will do: any stand-in, the working folder above
// all, could hand the process a library that someone else put there.
std::filesystem::path executableFolder(const ComputeLibrary::ExecutablePathReader& executablePath) {
    const auto self = executablePath();
    if (!self || !self->is_absolute()) {
        throw ComputeLibraryError(
            ComputeLibraryError::Case::executableUnknown,
            "The compute library cannot be located: the path of the running program could "
            "not be read from /proc/self/exe.");
    }
    return self->parent_path();
}

std::atomic<bool> sharedIsOpen{false};

}  // namespace

std::filesystem::path ComputeLibrary::defaultLocation() {
    return defaultLocation(CurrentExecutable::imagePath);
}

std::filesystem::path ComputeLibrary::defaultLocation(const ExecutablePathReader& executablePath) {
    return executableFolder(executablePath) / kComputeLibraryFileName;
}

ComputeRegistry ComputeLibrary::open(const std::filesystem::path& location) {
    std::error_code error;
    if (!std::filesystem::exists(location, error)) {
        throw ComputeLibraryError(
            ComputeLibraryError::Case::notFound,
            "The compute library was not found at " + location.string() + ". Rebuild with scripts/run.");
    }
    // The handle is never closed: registered functions live in the library for the rest of
    // the process.
    void* handle = dlopen(location.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw ComputeLibraryError(ComputeLibraryError::Case::openFailed,
                                  "The compute library at " + location.string() +
                                      " could not be opened: " + (reason ? reason : "unknown error") + ".");
    }
    auto entry = reinterpret_cast<ComputeRegisterFunction>(dlsym(handle, kComputeRegisterSymbol));
    if (entry == nullptr) {
        throw ComputeLibraryError(ComputeLibraryError::Case::missingEntry,
                                  "The compute library at " + location.string() + " has no entry point " +
                                      kComputeRegisterSymbol + ".");
    }
    ComputeRegistry registry;
    if (!entry(&registry, kComputeRegistryABI)) {
        throw ComputeLibraryError(ComputeLibraryError::Case::abiMismatch,
                                  "The compute library at " + location.string() +
                                      " was built for another version of pelio. Rebuild with scripts/run.");
    }
    return registry;
}

const ComputeRegistry& ComputeLibrary::shared() {
    // A failed open is not cached: the next call reports the failure again.
    static std::mutex mutex;
    static std::unique_ptr<ComputeRegistry> registry;
    std::lock_guard lock(mutex);
    if (!registry) {
        registry = std::make_unique<ComputeRegistry>(open(defaultLocation()));
        sharedIsOpen = true;
    }
    return *registry;
}

bool ComputeLibrary::isOpen() {
    return sharedIsOpen;
}

ComputeLibraryInfo ComputeLibrary::expectedInfo() {
    return {std::string(ZandrelCLIVersion::current), kExpectedATenVersion, kComputeBuildStamp};
}

}  // namespace zandrel
