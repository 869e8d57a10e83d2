#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// A packaged checkpoint's "ZANDREL_PLE_STORE.json": which shard files hold the per-layer n-gram
// embedding table, how to verify them, and whether they should be read from a cache on the
// internal disk. Decoding only checks types; Q38PLEPlacement validates the values.
struct Q38PLEPlacementManifest {
    struct File {
        // Relative to the model folder.
        std::string path;
        std::int64_t byteCount = 0;
        // 64 lower-case hexadecimal characters.
        std::string sha256;

        bool operator==(const File&) const = default;
    };

    static constexpr std::string_view filename = "ZANDREL_PLE_STORE.json";
    static constexpr std::string_view supportedFormat = "zandrel-q38-ple-safetensors-placement-v1";
    static constexpr std::string_view internalCachePlacement = "internal_cache";

    std::int64_t version = 0;
    std::string format;
    // Names the cache folder.
    std::string artifactId;
    // The sharded index that covers the table, relative to the model folder.
    std::string index;
    std::string preferredPlacement;
    std::vector<File> files;

    // Keys "version", "format", "artifact_id", "index", "preferred_placement", "files" (each with
    // "path", "byte_count", "sha256"), all required; other keys ignored. Raises JsonDecodingError.
    static Q38PLEPlacementManifest fromJson(const nlohmann::json& document);

    bool operator==(const Q38PLEPlacementManifest&) const = default;
};

}  // namespace zandrel
