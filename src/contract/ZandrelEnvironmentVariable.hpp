#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "contract/ZandrelEnvironmentCategory.hpp"
#include "contract/ZandrelEnvironmentValueKind.hpp"

namespace zandrel {

// One environment variable registered under its full name.
struct ZandrelEnvironmentVariable {
    std::string name;
    ZandrelEnvironmentCategory category = ZandrelEnvironmentCategory::configuration;
    ZandrelEnvironmentValueKind valueKind = ZandrelEnvironmentValueKind::string();
    // Short name of the component that reads it, e.g. "cli" or "qwen".
    std::string owner;
    std::string summary;
    // The value is never shown anywhere.
    bool isSecret = false;

    // Keys are the field names, all written.
    nlohmann::ordered_json toJson() const;
    // Every key is required; throws JsonDecodingError.
    static ZandrelEnvironmentVariable fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentVariable&) const = default;
};

}  // namespace zandrel
