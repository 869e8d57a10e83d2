#include "catalog/ModelFolderConfig.hpp"

#include <fstream>
#include <iterator>

#include "platform/Environment.hpp"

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
    std::ifstream file(folder / "config.json", std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return document;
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
