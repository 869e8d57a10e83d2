#include "catalog/KelvaraModelCatalog.hpp"

#include <filesystem>
#include <system_error>

#include "store/ZandrelModelPaths.hpp"

namespace zandrel::KelvaraModelCatalog {

namespace {

bool holdsConfiguration(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::exists(folder / "config.json", error);
}

}  // namespace

std::optional<std::string> resolveModelPath() {
    const auto folder = ZandrelModelPaths::resolveModelDir(kelvaraId, holdsConfiguration);
    if (!holdsConfiguration(folder)) {
        return std::nullopt;
    }
    return folder.string();
}

}  // namespace zandrel::KelvaraModelCatalog
