#include "store/ManagedModelUsageTerm.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::json ManagedModelUsageTerm::toJson() const {
    return {{"component", component},
            {"license", license},
            {"summary", summary},
            {"source_repo_id", sourceRepoId},
            {"source_revision", sourceRevision},
            {"license_url", licenseURL}};
}

ManagedModelUsageTerm ManagedModelUsageTerm::fromJson(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    return {json::requireString(object, "component", path),
            json::requireString(object, "license", path),
            json::requireString(object, "summary", path),
            json::requireString(object, "source_repo_id", path),
            json::requireString(object, "source_revision", path),
            json::requireString(object, "license_url", path)};
}

}  // namespace zandrel
