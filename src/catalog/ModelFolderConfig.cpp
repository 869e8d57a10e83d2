#include "catalog/ModelFolderConfig.hpp"
#include "platform/Environment.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"

namespace zandrel::ModelFolderConfig {

std::string expandingTilde(std::string_view argument) {
    if (argument == "~" || argument.starts_with("~/")) {
        try {
            return homeFolder(currentEnvironment()).string() + std::string(argument.substr(1));
        } catch (const EnvironmentError&) {
            return std::string(argument);
        }
    }
    return std::string(argument);
}

std::filesystem::path standardized(std::string_view argument) {
    std::error_code error;
    auto path = std::filesystem::absolute(std::filesystem::path(argument), error);
    if (error) {
        path = std::filesystem::path(argument);
    }
    path = path.lexically_normal();
    // "a/b/" and "a/b" name the same folder.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

std::optional<nlohmann::json> read(const std::filesystem::path& folder) {
    // A downloaded file: anything but a small regular file inside the folder reads as no
    // configuration, and repeated keys keep the last value as the tools that wrote it do.
    constexpr std::uint64_t largestConfig = 16 * 1024 * 1024;
    try {
        return json::parseJson(
            readOutsideFile(folder / "config.json", {.maximumBytes = largestConfig, .confinedTo = folder}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> modelType(const std::filesystem::path& folder) {
    const auto document = read(folder);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto found = document->find("model_type");
    if (found == document->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace zandrel::ModelFolderConfig
