#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/Error.hpp"

namespace zandrel {

class ModelStorePathError : public Error {
public:
    using Error::Error;
};

// Where the program keeps its data, and which folder is the model store of this process.
struct ZandrelModelPaths {
    static constexpr std::string_view modelsDirEnvironmentKey = "ZANDREL_MODELS_DIR";
    static constexpr std::string_view modelStorageActivePathDefaultsKey = "zandrel.models.storage.activePath";

    // The data base folder, worked out once per process. Only computed: the folders are
    // made by the first command that writes into them.
    static const std::filesystem::path& applicationSupportBase();
    static std::filesystem::path downloadsDirectory();
    static std::filesystem::path adaptersDirectory();
    static std::filesystem::path outputDirectory();
    static std::filesystem::path modelCacheDirectory();

    // Fixes the model store of this process (or clears the choice with nullopt), and whether
    // the other registered model locations still take part in lookups.
    static void setProcessModelsDirOverride(const std::optional<std::filesystem::path>& folder,
                                            bool includeRegisteredLocations);
    static std::optional<std::filesystem::path> processModelsDirOverride();
    static bool includesRegisteredLocations();

    // The model store: the process override, else ZANDREL_MODELS_DIR, else "models" in the
    // data base folder.
    static std::filesystem::path modelsDirectory();
    // The same, created when missing; a folder that cannot be made or written is reported
    // with its path.
    static std::filesystem::path ensureModelsDirectory();
};

}  // namespace zandrel
