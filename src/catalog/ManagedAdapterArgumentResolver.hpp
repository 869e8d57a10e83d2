#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// Turns the adapter argument of a command into the file the run loads. Every command that takes
// an adapter goes through here, so a catalog id means the same thing everywhere.
struct ManagedAdapterArgumentResolver {
    ManagedAdapterArgumentResolver() = delete;

    // Nothing for an absent or blank argument. A catalog id (in any letter case, blanks around it
    // ignored) must fit `baseModelID`; it gives the install location unchecked when
    // `requireInstalled` is false and the verified file otherwise. Any other text is a file path,
    // made absolute against the current folder and normalised, and not checked on disk; catalog
    // ids always win over files of the same name. Raises ManagedAdapterResolutionError, or the
    // error of reading a file during verification.
    static std::optional<std::string> resolve(const std::optional<std::string>& argument,
                                              std::string_view baseModelID,
                                              const std::filesystem::path& adaptersRoot,
                                              bool requireInstalled);
};

}  // namespace zandrel
