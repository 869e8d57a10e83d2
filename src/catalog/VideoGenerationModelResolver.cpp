#include "catalog/VideoGenerationModelResolver.hpp"

#include <system_error>
#include <vector>

#include "catalog/CatalogInstalledModels.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/VideoGenerationModelProfile.hpp"
#include "platform/Environment.hpp"
#include "platform/Unicode.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel::VideoGenerationModelResolver {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view legacyModelID = "video-ltx-av";

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Where older installs of each variant were kept, in search order: in the model store, then in
// the home folder.
std::vector<fs::path> conventionalFolders(LTXVideoVariant variant, const EnvironmentMap& environment) {
    const bool distilled = variant == LTXVideoVariant::distilled;
    const std::vector<std::string> inStore =
        distilled ? std::vector<std::string>{"LTX-2-distilled-bf16", "ltx-video-distilled"}
                  : std::vector<std::string>{"video-ltx23-full-mlx", "video-ltx23-a2vid-mlx", "video-ltx-av",
                                             "video-ltx23-av-mlx", "LTX-2-mlx-av"};
    const std::vector<std::string> inHome =
        distilled ? std::vector<std::string>{"models/LTX-2-distilled-bf16", "Models/LTX-2-distilled-bf16"}
                  : std::vector<std::string>{"models/video-ltx-av",          "models/video-ltx23-full-mlx",
                                             "models/video-ltx23-a2vid-mlx", "models/video-ltx23-av-mlx",
                                             "models/LTX-2-mlx-av",          "Models/LTX-2-mlx-av"};
    std::vector<fs::path> folders;
    const auto under = [&folders](const fs::path& base, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            folders.push_back(base / name);
        }
    };
    try {
        under(ZandrelModelPaths::modelsDir(), inStore);
    } catch (const std::exception&) {
        // Without a usable store only the home folder is searched.
    }
    try {
        under(homeFolder(environment), inHome);
    } catch (const EnvironmentError&) {
        // Nor without a home folder.
    }
    return folders;
}

std::optional<fs::path> suggestedModelRoot(LTXVideoVariant variant) {
    const EnvironmentMap environment = currentEnvironment();
    if (const auto chosen = environment.find("ZANDREL_VIDEO_LTX_MODEL_ROOT");
        chosen != environment.end() && !chosen->second.empty() &&
        isUsableModelRoot(ModelFolderConfig::standardized(chosen->second))) {
        return fs::path(chosen->second);
    }
    for (const fs::path& folder : conventionalFolders(variant, environment)) {
        if (isUsableModelRoot(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

Location suggestedLocation(LTXVideoVariant variant) {
    if (const auto folder = suggestedModelRoot(variant)) {
        return Location::root(ModelFolderConfig::standardized(folder->string()));
    }
    return Location::managed(std::string(legacyModelID));
}

}  // namespace

bool isUsableModelRoot(const fs::path& folder) {
    std::error_code error;
    fs::path root = fs::weakly_canonical(folder, error);
    if (error) {
        root = folder;
    }
    if (!isFolder(root)) {
        return false;
    }
    const auto checks = videoModelResourceChecks();
    if (checks.isWan22Root && checks.isWan22Root(root)) {
        return true;
    }
    using namespace VideoGenerationModelProfiles;
    return isLTX23AudioToVideoModelRoot(root) || isLTX23SplitModelRoot(root) ||
           passesLTX25FullValidation(root) || passesLTX25Validation(root) ||
           ModelFolderLayouts::missingLTXVideoPaths(root).empty();
}

Location location(const std::optional<std::string>& explicitModelRoot, const std::string& requestedModel,
                  LTXVideoVariant variant) {
    if (explicitModelRoot && !trimmed(*explicitModelRoot).empty()) {
        return Location::root(ModelFolderConfig::standardized(*explicitModelRoot));
    }
    const std::string model = trimmed(requestedModel);
    if (model.empty()) {
        return suggestedLocation(variant);
    }
    const std::string lowered = lowercased(model);
    if (!pathExists(ModelFolderConfig::standardized(model)) && lowered == legacyModelID) {
        return suggestedLocation(variant);
    }
    const auto id = managedModelID(lowered);
    if (!id) {
        return Location::managed(model);
    }
    if (const auto root = CatalogInstalledModels::installedRoot(*id)) {
        return Location::root(*root);
    }
    return Location::managed(model);
}

}  // namespace zandrel::VideoGenerationModelResolver
