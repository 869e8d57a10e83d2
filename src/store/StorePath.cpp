#include "store/StorePath.hpp"

namespace zandrel::storepath {

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::filesystem::path expandingTilde(std::string_view path, const EnvironmentMap& environment) {
    if (path == "~") {
        return homeFolder(environment);
    }
    if (path.starts_with("~/")) {
        return homeFolder(environment) / std::string(path.substr(2));
    }
    return std::string(path);
}

std::filesystem::path normalizedFolder(std::string_view path, const EnvironmentMap& environment) {
    std::filesystem::path location = expandingTilde(path, environment);
    if (!location.is_absolute()) {
        location = std::filesystem::current_path() / location;
    }
    return standardized(location);
}

std::string normalizedFolderPath(std::string_view path) {
    return normalizedFolder(path, currentEnvironment()).string();
}

bool isSafeFolderName(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    for (const auto& component : std::filesystem::path(std::string(path))) {
        if (component == "..") {
            return false;
        }
    }
    return true;
}

bool staysInside(const std::filesystem::path& location, const std::filesystem::path& folder) {
    std::error_code error;
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    const auto resolvedLocation = std::filesystem::weakly_canonical(location, error);
    if (error) {
        return false;
    }
    const auto relative = standardized(resolvedLocation).lexically_relative(standardized(resolvedFolder));
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace zandrel::storepath
