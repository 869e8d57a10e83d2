#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Error.hpp"

namespace zandrel {

class OutsideFileError;

// `corruptFile` is a document that decodes but has a schema version this program does not
// know; documents that do not decode raise JsonDecodingError instead.
enum class ModelLocationRegistryErrorCase { unreadable, corruptFile };

class ModelLocationRegistryError : public PathError<ModelLocationRegistryErrorCase> {
public:
    ModelLocationRegistryError(Case errorCase, const std::filesystem::path& file, std::error_code error = {});
    // An `unreadable` registry that the opener refused (not a regular file, too large, unreadable).
    explicit ModelLocationRegistryError(const OutsideFileError& refusal);
};

// The folders outside the primary store where the user keeps models: search roots hold model
// folders named by id, bindings tie one folder to one model id. The system only reads these
// folders; registering or unregistering never touches their files.
struct ModelLocationRegistry {
    struct Binding {
        std::string modelID;
        std::string path;
        bool usageTermsAcknowledged;

        bool operator==(const Binding&) const = default;
    };

    static constexpr std::int64_t currentSchemaVersion = 1;
    // Far beyond any real list of folders, and small enough to read whole.
    static constexpr std::uint64_t maximumFileBytes = 16 << 20;

    std::int64_t schemaVersion;
    std::vector<std::string> searchRoots;
    std::vector<Binding> bindings;

    bool operator==(const ModelLocationRegistry&) const = default;

    // "model_locations.json" in the data base folder.
    static std::filesystem::path fileURL();
    static ModelLocationRegistry empty();

    // A missing file is the empty registry. Read failures raise ModelLocationRegistryError,
    // documents that do not decode JsonDecodingError.
    static ModelLocationRegistry load(const std::filesystem::path& file);
    // Loads, changes and saves the registry under an exclusive lock on "<file>.lock", so that
    // commands running at the same time lose none of each other's edits, and sweeps the
    // temporaries of writers killed before their rename. A registry that cannot be read or
    // decoded fails the update and stays as it is; an update that changes nothing writes nothing.
    // Returns the registry as saved.
    //
    // Not the storage lock: that one lives in whichever hub cache folder the environment names,
    // so two commands with different settings would edit this one file under two different locks;
    // it is held for whole downloads, which an edit of a few lines should not wait for; and it is
    // not re-entrant, so an installer holding it could not record a binding. A lock beside the
    // file is the same for every writer of the file.
    static ModelLocationRegistry update(const std::filesystem::path& file,
                                        const std::function<void(ModelLocationRegistry&)>& change);
    // For readers that only consult the registry: anything unusable counts as empty.
    static ModelLocationRegistry loadLeniently(const std::filesystem::path& file) noexcept;

    // Writes a normalized copy, private to the user (0600) from the first byte on, because the
    // registry maps out the user's folders and records their acknowledgements. Takes no lock:
    // edits that must not lose each other go through update().
    void save(const std::filesystem::path& file) const;

    // Paths normalized, ids lower-cased, duplicates dropped (first kept), version current.
    ModelLocationRegistry normalized() const;

    // An existing equal root moves to the end.
    void addSearchRoot(const std::filesystem::path& folder);
    bool removeSearchRoot(const std::filesystem::path& folder);
    // Binding the same id to the same folder again replaces the earlier binding and moves it
    // to the end.
    void addBinding(std::string_view modelID, const std::filesystem::path& folder,
                    bool usageTermsAcknowledged);
    // Without a folder every binding of the id goes.
    std::int64_t removeBindings(std::string_view modelID, const std::optional<std::filesystem::path>& folder);
};

}  // namespace zandrel
