#include "store/ManifestComponentRef.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "platform/JsonRead.hpp"
#include "store/ManifestError.hpp"

namespace zandrel {
namespace {

enum class RefType { local, absolute, model, remote, anyOf };

}  // namespace

template <>
struct RawValues<RefType> {
    static constexpr std::array table{
        std::pair{RefType::local, std::string_view("local")},
        std::pair{RefType::absolute, std::string_view("absolute")},
        std::pair{RefType::model, std::string_view("model")},
        std::pair{RefType::remote, std::string_view("remote")},
        std::pair{RefType::anyOf, std::string_view("anyOf")},
    };
};

namespace {

std::string keyPath(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// The six fields with their keys, for reading and writing alike.
template <typename Components>
auto fields(Components& components) {
    return std::array{
        std::pair{std::string_view("tokenizer"), &components.tokenizer},
        std::pair{std::string_view("text_encoder"), &components.textEncoder},
        std::pair{std::string_view("transformer"), &components.transformer},
        std::pair{std::string_view("unconditional_transformer"), &components.unconditionalTransformer},
        std::pair{std::string_view("vae"), &components.vae},
        std::pair{std::string_view("scheduler"), &components.scheduler},
    };
}

}  // namespace

bool ManifestComponentRef::AnyOf::operator==(const AnyOf& other) const {
    return candidates == other.candidates;
}

nlohmann::json ManifestComponentRef::toJson() const {
    return std::visit(
        [](const auto& reference) -> nlohmann::json {
            using Kind = std::decay_t<decltype(reference)>;
            if constexpr (std::is_same_v<Kind, Local>) {
                return {{"type", "local"}, {"path", reference.path}};
            } else if constexpr (std::is_same_v<Kind, Absolute>) {
                return {{"type", "absolute"}, {"path", reference.path}};
            } else if constexpr (std::is_same_v<Kind, Model>) {
                return {{"type", "model"}, {"modelId", reference.modelID}, {"path", reference.path}};
            } else if constexpr (std::is_same_v<Kind, Remote>) {
                nlohmann::json object{{"type", "remote"}, {"id", reference.id}, {"path", reference.path}};
                if (reference.revision) {
                    object["revision"] = *reference.revision;
                }
                return object;
            } else {
                nlohmann::json candidates = nlohmann::json::array();
                for (const auto& candidate : reference.candidates) {
                    candidates.push_back(candidate.toJson());
                }
                return {{"type", "anyOf"}, {"candidates", std::move(candidates)}};
            }
        },
        kind);
}

ManifestComponentRef ManifestComponentRef::fromJson(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    if (!object.contains("type")) {
        json::requireString(object, "type", path);
    }
    const auto type =
        ManifestError::decodeWord<RefType>(object.at("type"), "ComponentRef type", keyPath(path, "type"));
    switch (type) {
        case RefType::local:
            return local(json::requireString(object, "path", path));
        case RefType::absolute:
            return absolute(json::requireString(object, "path", path));
        case RefType::model: {
            auto modelID = json::requireString(object, "modelId", path);
            return model(std::move(modelID), json::requireString(object, "path", path));
        }
        case RefType::remote: {
            auto id = json::requireString(object, "id", path);
            auto revision = json::optionalString(object, "revision", path);
            return remote(std::move(id), std::move(revision), json::requireString(object, "path", path));
        }
        case RefType::anyOf: {
            const auto candidatesPath = keyPath(path, "candidates");
            const auto& elements = json::requireArray(object, "candidates", path);
            std::vector<ManifestComponentRef> candidates;
            for (std::size_t index = 0; index < elements.size(); ++index) {
                candidates.push_back(
                    fromJson(elements[index], candidatesPath + "[" + std::to_string(index) + "]"));
            }
            return anyOf(std::move(candidates));
        }
    }
    return local({});
}

nlohmann::json ManifestComponents::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, field] : fields(*this)) {
        if (*field) {
            object[std::string(key)] = (*field)->toJson();
        }
    }
    return object;
}

ManifestComponents ManifestComponents::fromJson(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    ManifestComponents components;
    for (const auto& [key, field] : fields(components)) {
        if (const auto entry = object.find(std::string(key)); entry != object.end() && !entry->is_null()) {
            *field = ManifestComponentRef::fromJson(*entry, keyPath(path, key));
        }
    }
    return components;
}

}  // namespace zandrel
