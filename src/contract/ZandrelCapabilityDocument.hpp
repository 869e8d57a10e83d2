#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"

namespace zandrel {

// The whole contract: one record per command, in catalog order.
struct ZandrelCapabilityDocument {
    std::int64_t schemaVersion = 0;
    std::vector<ZandrelCommandCapability> commands;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityDocument fromJson(const nlohmann::json& object, std::string_view path = {});

    // The document's published text: pretty-printed, keys sorted, forward slashes left unescaped so
    // that paths and repository ids stay readable.
    std::string encoded() const;
    // Fails with the JSON reader's error (JsonDecodingError) on malformed text or a record that does
    // not read; no partial document is produced.
    static ZandrelCapabilityDocument decoded(std::string_view text);

    bool operator==(const ZandrelCapabilityDocument&) const = default;
};

}  // namespace zandrel
