#pragma once

#include <filesystem>
#include <system_error>

#include "platform/Environment.hpp"
#include "platform/Error.hpp"

namespace zandrel {

enum class ApplicationSupportErrorCase { cannotCreate, notWritable };

class ApplicationSupportError : public PathError<ApplicationSupportErrorCase> {
public:
    ApplicationSupportError(Case errorCase, const std::filesystem::path& path, std::error_code error);
};

// These only compute paths and never create anything, so commands that merely print (such as
// `--help`) leave the disk alone.

// $XDG_DATA_HOME/zandrel when that is an absolute path, else <home>/.local/share/zandrel.
std::filesystem::path dataBase(const EnvironmentMap& environment);
// $XDG_CONFIG_HOME/zandrel when that is an absolute path, else <home>/.config/zandrel.
std::filesystem::path configBase(const EnvironmentMap& environment);
// $TMPDIR when set and non-empty, else /tmp.
std::filesystem::path temporaryFolder(const EnvironmentMap& environment);

// Creates `folder` and its missing parents, new ones private to the user (0700), and checks
// that the result is a folder we can write into.
void ensureFolder(const std::filesystem::path& folder);

}  // namespace zandrel
