#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Where a candidate folder of a model comes from.
enum class ModelLocationKind { primaryStore, registeredBinding, registeredSearchRoot };

template <>
struct RawValues<ModelLocationKind> {
    static constexpr std::array table{
        std::pair{ModelLocationKind::primaryStore, std::string_view("primary_store")},
        std::pair{ModelLocationKind::registeredBinding, std::string_view("registered_binding")},
        std::pair{ModelLocationKind::registeredSearchRoot, std::string_view("registered_search_root")},
    };
};

// Folders the user registered are theirs, not the store's: the store never installs into them,
// and models there need the user's acknowledgement of their terms.
constexpr bool isExternallyManaged(ModelLocationKind kind) {
    return kind != ModelLocationKind::primaryStore;
}

}  // namespace zandrel
