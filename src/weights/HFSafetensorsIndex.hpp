#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// The index document of a sharded safetensors checkpoint: which shard file holds each tensor.
struct HFSafetensorsIndex {
    struct Metadata {
        // Informational only: nothing compares it with the shards.
        std::optional<std::int64_t> totalSize;

        bool operator==(const Metadata&) const = default;
    };

    // "metadata": absent or null gives none.
    std::optional<Metadata> metadata;
    // "weight_map": tensor name to shard file name, relative to the index's folder.
    std::map<std::string, std::string> weightMap;

    // Decodes a document ("metadata" with "total_size", "weight_map"; other keys ignored).
    // Throws JsonDecodingError for text that is not JSON, a missing "weight_map", a value of the
    // wrong kind, or a key given twice in one object.
    static HFSafetensorsIndex decode(std::string_view text);
    static HFSafetensorsIndex decodeDocument(const nlohmann::json& document);
    // The document, with "metadata" and "total_size" written only when present.
    nlohmann::json encoded() const;

    // The distinct shard names, sorted ascending: the order in which shards are visited.
    std::vector<std::string> shardFilenames() const;

    bool operator==(const HFSafetensorsIndex&) const = default;
};

}  // namespace zandrel
