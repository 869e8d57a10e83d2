#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "platform/Error.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

enum class ModelComponent { tokenizer, textEncoder, transformer, vae, scheduler };

template <>
struct RawValues<ModelComponent> {
    static constexpr std::array table{
        std::pair{ModelComponent::tokenizer, std::string_view("tokenizer")},
        std::pair{ModelComponent::textEncoder, std::string_view("text_encoder")},
        std::pair{ModelComponent::transformer, std::string_view("transformer")},
        std::pair{ModelComponent::vae, std::string_view("vae")},
        std::pair{ModelComponent::scheduler, std::string_view("scheduler")},
    };
};

// Turns a component reference of a model's manifest into a folder on disk. A manifest is outside
// input that steers which files get loaded, so a reference may only reach into model folders:
// absolute paths are refused, and a path that leaves its model folder once links are resolved
// is refused as well.
class ModelComponentResolver {
public:
    enum class ResolutionErrorCase {
        unknownModel,
        missingModel,
        remoteUnsupported,
        noCandidate,
        missingDirectory,
        absolutePathRefused,
        leavesModelDirectory
    };

    class ResolutionError : public CaseError<ResolutionErrorCase> {
    public:
        using CaseError::CaseError;
    };

    struct ResolvedComponent {
        std::filesystem::path directory;
        // The manifest of the other model a model reference points into.
        std::optional<ZandrelModelManifest> manifest;

        bool operator==(const ResolvedComponent&) const = default;
    };

    // The folder of an installed managed model. Which copies count is the model resolver's
    // business; the default knows of none.
    using InstalledModelLookup = std::function<std::optional<std::filesystem::path>(ManagedModelID)>;

    ModelComponentResolver(std::filesystem::path modelFolder, std::optional<ZandrelModelManifest> manifest,
                           InstalledModelLookup installedModel = noInstalledModels);

    // Follows the manifest's reference for the component; without one, the caller's sub-folder
    // of the model folder. Raises ResolutionError, or ManifestError for the manifest of a
    // referenced model.
    ResolvedComponent resolveDirectory(ModelComponent component, std::string_view fallbackLocalPath) const;

    // Follows one reference, whatever the manifest says, by the same rule: what checks a folder
    // without loading it must refuse exactly what a load refuses. Raises as resolveDirectory does.
    ResolvedComponent resolveReference(ModelComponent component, const ManifestComponentRef& reference) const;

    static std::optional<std::filesystem::path> noInstalledModels(ManagedModelID) { return std::nullopt; }

private:
    std::filesystem::path insideFolder(ModelComponent component, const std::filesystem::path& folder,
                                       std::string_view path) const;

    std::filesystem::path modelFolder_;
    std::optional<ZandrelModelManifest> manifest_;
    InstalledModelLookup installedModel_;
};

}  // namespace zandrel
