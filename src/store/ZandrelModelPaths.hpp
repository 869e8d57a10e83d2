#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "platform/Environment.hpp"
#include "platform/Error.hpp"

namespace zandrel {

class UserDefaults;

enum class ModelStorePathErrorCase { cannotCreate, unsafeModelID, unsafeRelativePath };

class ModelStorePathError : public CaseError<ModelStorePathErrorCase> {
public:
    using CaseError::CaseError;

    static ModelStorePathError unsafeModelID(std::string_view modelID);
    static ModelStorePathError unsafeRelativePath(std::string_view relativePath);
};

// Where the program keeps its data, and which folder is the model store of this process.
// Every answer but the base folder is worked out afresh on each call, so a change of the
// environment, the user defaults or the disk shows at the next call.
struct ZandrelModelPaths {
    ZandrelModelPaths() = delete;

    static constexpr std::string_view modelsDirEnvironmentKey = "ZANDREL_MODELS_DIR";
    static constexpr std::string_view modelStorageActivePathDefaultsKey = "zandrel.models.storage.activePath";

    // The rule that chose the models folder, in the order the rules are tried.
    enum class ModelStoreSource { processOverride, environment, persisted, defaultStore };

    struct ModelStoreResolution {
        ModelStoreSource source;
        std::filesystem::path activeModelsDir;
        // The folder the deciding rule named; absent for the default rule.
        std::optional<std::filesystem::path> configuredModelsDir;
        // Only when the persisted folder is unusable and the default stands in for it.
        bool isFallbackToDefault;

        bool operator==(const ModelStoreResolution&) const = default;
    };

    // The data base folder, worked out once per process. Only computed: the folders are
    // made by the first command that writes into them.
    static const std::filesystem::path& applicationSupportBase();
    static std::filesystem::path defaultModelsDir();
    static std::filesystem::path downloadsDir();
    static std::filesystem::path adaptersDir();
    static std::filesystem::path outputDir();
    static std::filesystem::path outputDir(std::string_view purpose);
    static std::filesystem::path modelCacheBase();

    // Process override, else ZANDREL_MODELS_DIR, else the persisted folder when it is usable,
    // else the default folder. Only the persisted folder is examined on disk. Never fails.
    static ModelStoreResolution modelStoreResolution(const EnvironmentMap& environment,
                                                     const UserDefaults& defaults);
    // The same questions asked of the process environment and the standard user defaults.
    static std::filesystem::path modelsDir();
    static std::optional<std::filesystem::path> configuredModelsDir();
    static bool isUsingFallbackModelsDir();
    static ModelStoreSource modelStoreSource();

    // The model's folder in the active store; an id that could leave the store is refused
    // with ModelStorePathError.
    static std::filesystem::path modelDir(std::string_view modelID);

    // Fixes the model store of this process (or clears the choice with nullopt), and whether
    // the other registered model locations still take part in lookups.
    static void setProcessModelsDirOverride(const std::optional<std::filesystem::path>& folder,
                                            bool includeRegisteredLocations);
    static std::optional<std::filesystem::path> processModelsDirOverride();
    // The override's own choice while one is set; otherwise registered locations take part
    // unless the environment names a models folder.
    static bool includesRegisteredModelLocations(const EnvironmentMap& environment);
    static bool includesRegisteredLocations();

    using FolderValidator = std::function<bool(const std::filesystem::path&)>;

    // The first candidate folder of the id (primary store, bindings, search roots) that the
    // validator accepts, else the id's folder in the active store. Unsafe ids are refused.
    static std::filesystem::path resolveModelDir(std::string_view modelID, const FolderValidator& validator);
    // The same over the primary store and the search roots, for a path below them; a path
    // that could climb out of them is refused.
    static std::filesystem::path resolveModelFile(std::string_view relativePath,
                                                  const FolderValidator& validator);

    // The active store, created when missing; a folder that cannot be made or written is
    // reported with its path.
    static std::filesystem::path ensureModelsDirectory();
};

template <>
struct RawValues<ZandrelModelPaths::ModelStoreSource> {
    using Source = ZandrelModelPaths::ModelStoreSource;
    static constexpr std::array table{
        std::pair{Source::processOverride, std::string_view("processOverride")},
        std::pair{Source::environment, std::string_view("environment")},
        std::pair{Source::persisted, std::string_view("persisted")},
        std::pair{Source::defaultStore, std::string_view("default")},
    };
};

}  // namespace zandrel
