#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zandrel {

// Bit width and group size of a pre-quantized model folder, as its "quantization_config.json"
// states them: {"bits": 4, "group_size": 64}. Both keys are required; the values are not
// range-checked here (the quantized layers refuse what they cannot compute).
struct QuantizationConfig {
    std::int64_t bits = 0;
    std::int64_t groupSize = 0;

    static constexpr std::string_view filename = "quantization_config.json";

    // Raises JsonDecodingError for a missing key or a value that is not an integer.
    static QuantizationConfig fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const QuantizationConfig&) const = default;
};

}  // namespace zandrel
