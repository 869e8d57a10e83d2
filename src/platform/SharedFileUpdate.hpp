#pragma once

#include <filesystem>

#include "platform/FileLock.hpp"

namespace zandrel {

// The lock every read-modify-write of a shared file (settings, registries, records) holds from
// reading the file to replacing it: "<file>.lock", exclusive. Taking it also creates the file's
// folder and removes the temporaries that earlier writes of the file left behind when they were
// killed, which only the holder of this lock may do.
[[nodiscard]] FileLock lockForUpdate(const std::filesystem::path& file);

// The lock file lockForUpdate takes for `file`.
std::filesystem::path updateLockFile(const std::filesystem::path& file);

}  // namespace zandrel
