#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// A download source of a managed model on the model hub.
struct HubFallbackConfig {
    // Owner and name joined by a slash.
    std::string repoId;
    // A 40-hex-digit commit or a branch name. Absent means unpinned: the commit has not been
    // fixed in the catalog yet, so a download takes what the hub serves and the install records
    // the revision it received.
    std::optional<std::string> revision;
    // The file patterns to fetch, in order.
    std::vector<std::string> patterns;
    // The one file of a single-file model.
    std::optional<std::string> filePath;

    bool operator==(const HubFallbackConfig&) const = default;
};

}  // namespace zandrel
