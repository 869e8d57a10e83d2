#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Error.hpp"

namespace zandrel {

class OutsideFileError;

enum class ModelUsageAcknowledgementsErrorCase { unreadable, corruptFile };

class ModelUsageAcknowledgementsError : public PathError<ModelUsageAcknowledgementsErrorCase> {
public:
    ModelUsageAcknowledgementsError(Case errorCase, const std::filesystem::path& file,
                                    std::error_code error = {});
    // An `unreadable` record that the opener refused (not a regular file, too large, unreadable).
    explicit ModelUsageAcknowledgementsError(const OutsideFileError& refusal);
};

// The models whose usage terms the user acknowledged on this machine, kept in the data base
// folder where downloaded files cannot reach. A manifest travels with a model's files and may
// come from anywhere, so its own acknowledgement flag counts outside the primary store only when
// this record confirms it. The installer and the binding commands record an acknowledgement when
// the user gives it.
struct ModelUsageAcknowledgements {
    static constexpr std::int64_t currentSchemaVersion = 1;
    // Far beyond any real list of models, and small enough to read whole.
    static constexpr std::uint64_t maximumFileBytes = 16 << 20;

    // Lower-cased, each once, in the order acknowledged.
    std::vector<std::string> modelIDs;

    bool operator==(const ModelUsageAcknowledgements&) const = default;

    // "usage_acknowledgements.json" in the data base folder.
    static std::filesystem::path fileURL();

    // A missing file records nothing. Read failures and unknown versions raise
    // ModelUsageAcknowledgementsError, undecodable documents JsonDecodingError, so that an edit
    // never drops records it could not read.
    static ModelUsageAcknowledgements load(const std::filesystem::path& file);
    // For lookups: anything unusable records nothing, so nothing counts as acknowledged.
    static ModelUsageAcknowledgements loadLeniently(const std::filesystem::path& file) noexcept;

    bool contains(std::string_view modelID) const;

    // Adds the id under a lock beside the file and saves it, private to the user (0600). Under
    // the lock, temporaries left by recorders killed before their rename are swept.
    static void record(std::string_view modelID, const std::filesystem::path& file = fileURL());
};

}  // namespace zandrel
