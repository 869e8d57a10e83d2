#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"

// Path spellings shared by the store's files and lookups. Folders are compared as plain strings
// of these forms; symbolic links are kept, because a link the user made is part of how they
// named the folder.
namespace zandrel::storepath {

// Lexical only: empty and "." components dropped, ".." removes the component before it, no
// trailing "/" (except for the root itself).
std::filesystem::path standardized(const std::filesystem::path& path);

// A leading "~" (alone or before "/") becomes the home folder of `environment`.
std::filesystem::path expandingTilde(std::string_view path, const EnvironmentMap& environment);

// Tilde expanded, made absolute against the working folder, standardized.
std::filesystem::path normalizedFolder(std::string_view path, const EnvironmentMap& environment);
std::string normalizedFolderPath(std::string_view path);

// Model ids and relative paths come from users and documents and end up appended to store
// folders, so anything that could climb out of the folder they are appended to is refused.
bool isSafeFolderName(std::string_view name);
bool isSafeRelativePath(std::string_view path);

// Whether `location`, with every link resolved, lies inside (or is) `folder` with every link
// resolved. A `location` that does not exist is resolved as far as it exists.
bool staysInside(const std::filesystem::path& location, const std::filesystem::path& folder);

}  // namespace zandrel::storepath
