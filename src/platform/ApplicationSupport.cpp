#include "platform/ApplicationSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

constexpr const char* programFolderName = "zandrel";

std::filesystem::path absoluteVariable(const EnvironmentMap& environment, const std::string& name) {
    const auto entry = environment.find(name);
    if (entry == environment.end()) {
        return {};
    }
    // A relative value is ignored rather than resolved against whatever folder we run in.
    std::filesystem::path value(entry->second);
    return value.is_absolute() ? value : std::filesystem::path{};
}

std::filesystem::path programFolder(const EnvironmentMap& environment, const std::string& variable,
                                    const std::filesystem::path& homeRelative) {
    std::filesystem::path base = absoluteVariable(environment, variable);
    if (base.empty()) {
        base = homeFolder(environment) / homeRelative;
    }
    return base / programFolderName;
}

std::string describe(ApplicationSupportError::Case errorCase) {
    switch (errorCase) {
        case ApplicationSupportError::Case::cannotCreate:
            return "cannot create folder ";
        case ApplicationSupportError::Case::notWritable:
            return "cannot write into folder ";
    }
    return "cannot use folder ";
}

bool isFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ApplicationSupportError::ApplicationSupportError(Case errorCase, const std::filesystem::path& path,
                                                 std::error_code error)
    : PathError(errorCase, describe(errorCase) + path.string() + ": " + error.message(), path, error) {}

std::filesystem::path dataBase(const EnvironmentMap& environment) {
    return programFolder(environment, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configBase(const EnvironmentMap& environment) {
    return programFolder(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path temporaryFolder(const EnvironmentMap& environment) {
    if (const auto entry = environment.find("TMPDIR"); entry != environment.end() && !entry->second.empty()) {
        return entry->second;
    }
    return "/tmp";
}

void ensureFolder(const std::filesystem::path& folder) {
    // Walked component by component because create_directories cannot give new folders a
    // mode of their own.
    std::filesystem::path partial;
    for (const auto& component : folder.lexically_normal()) {
        partial /= component;
        if (component.empty() || isFolder(partial)) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) == 0) {
            continue;
        }
        const std::error_code error = lastSystemError();
        // Another process may have created it in the meantime, which is fine.
        if (error.value() == EEXIST && isFolder(partial)) {
            continue;
        }
        throw ApplicationSupportError(
            ApplicationSupportError::Case::cannotCreate, folder,
            error.value() == EEXIST ? std::make_error_code(std::errc::not_a_directory) : error);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw ApplicationSupportError(ApplicationSupportError::Case::notWritable, folder, lastSystemError());
    }
}

}  // namespace zandrel
