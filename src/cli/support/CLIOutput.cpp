#include "cli/support/CLIOutput.hpp"

#include <chrono>
#include <system_error>

namespace zandrel {

std::filesystem::path CLIOutput::resolveOutputURL(const std::optional<std::string>& path,
                                                  const std::string& defaultPrefix,
                                                  const std::string& defaultExtension) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return resolveOutputURL(path, defaultPrefix, defaultExtension, std::filesystem::current_path(), seconds);
}

std::filesystem::path CLIOutput::resolveOutputURL(const std::optional<std::string>& path,
                                                  const std::string& defaultPrefix,
                                                  const std::string& defaultExtension,
                                                  const std::filesystem::path& workingFolder,
                                                  std::int64_t unixSeconds) {
    if (path && !path->empty()) {
        std::filesystem::path location = (workingFolder / *path).lexically_normal();
        if (location.has_filename() && location.extension().empty()) {
            location += "." + defaultExtension;
        }
        return location;
    }
    const std::string stem = defaultPrefix + "-" + std::to_string(unixSeconds);
    std::filesystem::path candidate = workingFolder / (stem + "." + defaultExtension);
    std::error_code error;
    for (int suffix = 1; std::filesystem::exists(candidate, error); ++suffix) {
        candidate = workingFolder / (stem + "-" + std::to_string(suffix) + "." + defaultExtension);
    }
    return candidate;
}

}  // namespace zandrel
