#include "cli/guide/CLIResourceBundle.hpp"

#include <system_error>

#include "platform/CurrentExecutable.hpp"

namespace zandrel {
namespace {

constexpr const char* kBundleName = "Zandrel_ZandrelCLI.bundle";

std::filesystem::path sourceTreeBundle() {
    return std::filesystem::path(__FILE__).parent_path() / kBundleName;
}

}  // namespace

const CLIResourceBundle& CLIResourceBundle::shared() {
    static const CLIResourceBundle bundle = [] {
        // Only the kernel's answer names the program's folder: a path guessed from the first
        // argument could lead into the working folder, where anyone may have put a bundle.
        const auto executable = CurrentExecutable::imagePath();
        if (!executable || executable->empty() || executable->is_relative()) {
            throw CLIResourceBundleError(CLIResourceBundleErrorCase::bundleMissing,
                                         std::string("Resource bundle ") + kBundleName +
                                             " cannot be located: the program's own path cannot be read.");
        }
        const auto besideExecutable = executable->parent_path() / kBundleName;
        auto opened = open(besideExecutable, sourceTreeBundle());
        if (!opened) {
            throw CLIResourceBundleError(CLIResourceBundleErrorCase::bundleMissing,
                                         std::string("Resource bundle ") + kBundleName + " not found at " +
                                             besideExecutable.string() + ".");
        }
        return *opened;
    }();
    return bundle;
}

std::optional<CLIResourceBundle> CLIResourceBundle::open(const std::filesystem::path& besideExecutable,
                                                         const std::filesystem::path& fallback) {
    for (const auto& candidate : {besideExecutable, fallback}) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) {
            return CLIResourceBundle(candidate);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> CLIResourceBundle::url(const std::string& name,
                                                            const std::string& extension,
                                                            const std::string& subfolder) const {
    const std::string fileName = extension.empty() ? name : name + "." + extension;
    const auto location = subfolder.empty() ? root_ / fileName : root_ / subfolder / fileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(location, error)) {
        return location;
    }
    return std::nullopt;
}

}  // namespace zandrel
