#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zandrel {

// Where one component of a multi-part model lives. References are stored as written; whether
// one may be followed is decided when a component is resolved.
struct ManifestComponentRef {
    // Relative to the folder of the model whose manifest holds the reference.
    struct Local {
        std::string path;
        bool operator==(const Local&) const = default;
    };
    struct Absolute {
        std::string path;
        bool operator==(const Absolute&) const = default;
    };
    // A folder inside another installed managed model.
    struct Model {
        std::string modelID;
        std::string path;
        bool operator==(const Model&) const = default;
    };
    // A folder of a hub repository; kept and written, never followed.
    struct Remote {
        std::string id;
        std::optional<std::string> revision;
        std::string path;
        bool operator==(const Remote&) const = default;
    };
    // Alternatives in order of preference.
    struct AnyOf {
        std::vector<ManifestComponentRef> candidates;
        bool operator==(const AnyOf&) const;
    };

    std::variant<Local, Absolute, Model, Remote, AnyOf> kind;

    static ManifestComponentRef local(std::string path) { return {Local{std::move(path)}}; }
    static ManifestComponentRef absolute(std::string path) { return {Absolute{std::move(path)}}; }
    static ManifestComponentRef model(std::string modelID, std::string path) {
        return {Model{std::move(modelID), std::move(path)}};
    }
    static ManifestComponentRef remote(std::string id, std::optional<std::string> revision,
                                       std::string path) {
        return {Remote{std::move(id), std::move(revision), std::move(path)}};
    }
    static ManifestComponentRef anyOf(std::vector<ManifestComponentRef> candidates) {
        return {AnyOf{std::move(candidates)}};
    }

    bool operator==(const ManifestComponentRef&) const = default;

    nlohmann::json toJson() const;
    // Raises JsonDecodingError for a missing or mistyped key and ManifestError for a "type"
    // outside "local", "absolute", "model", "remote" and "anyOf"; one bad alternative fails all.
    static ManifestComponentRef fromJson(const nlohmann::json& object, const std::string& path);
};

// Where each part of a multi-part model lives; an absent field says nothing about that part.
struct ManifestComponents {
    std::optional<ManifestComponentRef> tokenizer;
    std::optional<ManifestComponentRef> textEncoder;
    std::optional<ManifestComponentRef> transformer;
    std::optional<ManifestComponentRef> unconditionalTransformer;
    std::optional<ManifestComponentRef> vae;
    std::optional<ManifestComponentRef> scheduler;

    bool operator==(const ManifestComponents&) const = default;

    // Snake-case keys; only present references are written.
    nlohmann::json toJson() const;
    static ManifestComponents fromJson(const nlohmann::json& object, const std::string& path);
};

}  // namespace zandrel
