#include "tensor/Q38PLEPlacementManifest.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

Q38PLEPlacementManifest Q38PLEPlacementManifest::fromJson(const nlohmann::json& document) {
    json::asObject(document);
    Q38PLEPlacementManifest manifest;
    manifest.version = json::requireInt64(document, "version");
    manifest.format = json::requireString(document, "format");
    manifest.artifactId = json::requireString(document, "artifact_id");
    manifest.index = json::requireString(document, "index");
    manifest.preferredPlacement = json::requireString(document, "preferred_placement");
    const nlohmann::json& files = json::requireArray(document, "files");
    for (std::size_t position = 0; position < files.size(); ++position) {
        const std::string path = "files[" + std::to_string(position) + "]";
        const nlohmann::json& file = json::asObject(files[position], path);
        manifest.files.push_back({json::requireString(file, "path", path),
                                  json::requireInt64(file, "byte_count", path),
                                  json::requireString(file, "sha256", path)});
    }
    return manifest;
}

}  // namespace zandrel
