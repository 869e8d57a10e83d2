#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// How the family probes read a model folder's "config.json": any failure means "not this
// family", never an error.
namespace ModelFolderConfig {

// The argument with a leading "~" replaced by the home folder.
std::string expandingTilde(std::string_view argument);
// Absolute and lexically normal, links kept, as a file URL of the argument would be.
std::filesystem::path standardized(std::string_view argument);
// The decoded "config.json" of the folder; absent when missing, unreadable or not JSON.
std::optional<nlohmann::json> read(const std::filesystem::path& folder);
// Its "model_type" when that is a string.
std::optional<std::string> modelType(const std::filesystem::path& folder);

}  // namespace ModelFolderConfig

}  // namespace zandrel
