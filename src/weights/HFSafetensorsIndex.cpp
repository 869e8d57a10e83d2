#include "weights/HFSafetensorsIndex.hpp"

#include <set>

#include "platform/JsonRead.hpp"
#include "weights/ParsedJsonDocument.hpp"

namespace zandrel {

namespace {

std::string joined(const std::vector<std::string>& keyPath) {
    std::string path;
    for (const std::string& key : keyPath) {
        if (!path.empty()) {
            path += '.';
        }
        path += key;
    }
    return path;
}

}  // namespace

HFSafetensorsIndex HFSafetensorsIndex::decode(std::string_view text) {
    const ParsedJsonDocument document = ParsedJsonDocument::parse(text);
    if (!document.firstRepeatedKeyPath.empty()) {
        const std::string path = joined(document.firstRepeatedKeyPath);
        throw JsonDecodingError(
            JsonDecodingError::Case::invalidSyntax, path,
            "The data is not valid JSON: the key \"" + path + "\" occurs more than once.");
    }
    return decodeDocument(document.value);
}

HFSafetensorsIndex HFSafetensorsIndex::decodeDocument(const nlohmann::json& document) {
    HFSafetensorsIndex index;
    if (const nlohmann::json* metadata = json::optionalObject(document, "metadata")) {
        index.metadata = Metadata{json::optionalInt64(*metadata, "total_size", "metadata")};
    }
    for (const auto& [tensorName, shard] : json::requireObject(document, "weight_map").items()) {
        index.weightMap.emplace(tensorName, json::asString(shard, "weight_map." + tensorName));
    }
    return index;
}

nlohmann::json HFSafetensorsIndex::encoded() const {
    nlohmann::json document = nlohmann::json::object();
    if (metadata) {
        document["metadata"] = nlohmann::json::object();
        if (metadata->totalSize) {
            document["metadata"]["total_size"] = *metadata->totalSize;
        }
    }
    document["weight_map"] = weightMap;
    return document;
}

std::vector<std::string> HFSafetensorsIndex::shardFilenames() const {
    std::set<std::string> shards;
    for (const auto& [tensorName, shard] : weightMap) {
        shards.insert(shard);
    }
    return {shards.begin(), shards.end()};
}

}  // namespace zandrel
