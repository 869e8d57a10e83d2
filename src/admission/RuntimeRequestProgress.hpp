#pragma once

#include <optional>
#include <string>

namespace zandrel {

// What a running request reports through its lease.
struct RuntimeRequestProgress {
    enum class Stage { loadingModel, encoding, generating };

    Stage stage = Stage::loadingModel;
    // The produced text while generating; a human-readable detail otherwise.
    std::optional<std::string> message;

    bool operator==(const RuntimeRequestProgress&) const = default;
};

}  // namespace zandrel
