#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zandrel {

// One licence term of one component of a model, as shown to the user for acknowledgement.
struct ManagedModelUsageTerm {
    // The part the term covers, such as "model" for the whole model.
    std::string component;
    std::string license;
    // What the licence permits and forbids, in a sentence or two.
    std::string summary;
    // The hub repository the component comes from, and its pinned revision.
    std::string sourceRepoId;
    std::string sourceRevision;
    std::string licenseURL;

    bool operator==(const ManagedModelUsageTerm&) const = default;

    // All six keys, snake case where a name has several words.
    nlohmann::json toJson() const;
    // All six keys required as strings; raises JsonDecodingError otherwise. `path` names the
    // term in messages.
    static ManagedModelUsageTerm fromJson(const nlohmann::json& object, const std::string& path = {});
};

}  // namespace zandrel
