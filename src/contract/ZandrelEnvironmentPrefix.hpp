#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "contract/ZandrelEnvironmentCategory.hpp"
#include "contract/ZandrelEnvironmentValueKind.hpp"

namespace zandrel {

// A family of environment variables registered by the beginning their names share, for names
// that are chosen by users or test suites rather than fixed by the program.
struct ZandrelEnvironmentPrefix {
    std::string prefix;
    ZandrelEnvironmentCategory category = ZandrelEnvironmentCategory::configuration;
    ZandrelEnvironmentValueKind valueKind = ZandrelEnvironmentValueKind::string();
    std::string owner;
    std::string summary;
    bool isSecret = false;

    // Keys are the field names, all written.
    nlohmann::ordered_json toJson() const;
    // Every key is required; throws JsonDecodingError.
    static ZandrelEnvironmentPrefix fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentPrefix&) const = default;
};

}  // namespace zandrel
