#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class CLIResourceBundleErrorCase { bundleMissing };

class CLIResourceBundleError : public CaseError<CLIResourceBundleErrorCase> {
public:
    using CaseError::CaseError;
};

// The command line's read-only resource folder "Zandrel_ZandrelCLI.bundle". It ships beside the
// executable; a program run from the build tree finds it in the source tree instead.
class CLIResourceBundle {
public:
    explicit CLIResourceBundle(std::filesystem::path root) : root_(std::move(root)) {}

    // Opened once per process. Throws CLIResourceBundleError naming the bundle when neither
    // place holds it, since no guide can be shown without it.
    static const CLIResourceBundle& shared();

    // The bundle of the first of the candidates that is a folder, none when none is.
    static std::optional<CLIResourceBundle> open(const std::filesystem::path& besideExecutable,
                                                 const std::filesystem::path& fallback);

    // The file `name` + "." + `extension` (no dot when the extension is empty) in `subfolder`
    // of the bundle, or at its top when the subfolder is empty; none when no such file exists.
    std::optional<std::filesystem::path> url(const std::string& name, const std::string& extension,
                                             const std::string& subfolder = {}) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace zandrel
