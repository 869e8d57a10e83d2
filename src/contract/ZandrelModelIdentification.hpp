#pragma once

#include <string>
#include <utility>

namespace zandrel {

// What the model-family identifier makes of a model value that no family lists by name.
struct ZandrelModelIdentification {
    enum class Kind {
        // `id` is the canonical id of a managed model.
        managedModel,
        // `id` is a runtime family id.
        family,
    };

    Kind kind = Kind::managedModel;
    std::string id;

    static ZandrelModelIdentification managedModel(std::string id) {
        return {.kind = Kind::managedModel, .id = std::move(id)};
    }
    static ZandrelModelIdentification family(std::string id) {
        return {.kind = Kind::family, .id = std::move(id)};
    }

    bool operator==(const ZandrelModelIdentification&) const = default;
};

}  // namespace zandrel
