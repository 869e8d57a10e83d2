#include "platform/Environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace zandrel {

EnvironmentMap currentEnvironment() {
    EnvironmentMap environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

namespace {

std::filesystem::path passwdHomeFolder() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int status = 0;
    while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        std::string message = "cannot determine the home folder: HOME is not set and user id " +
                              std::to_string(getuid()) + " has no passwd entry";
        if (status != 0) {
            message += std::string(" (") + std::strerror(status) + ")";
        }
        throw EnvironmentError(EnvironmentError::Case::homeFolderUnknown, message);
    }
    return found->pw_dir;
}

}  // namespace

std::filesystem::path homeFolder(const EnvironmentMap& environment) {
    if (const auto home = environment.find("HOME"); home != environment.end() && !home->second.empty()) {
        return home->second;
    }
    return passwdHomeFolder();
}

}  // namespace zandrel
