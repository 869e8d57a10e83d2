#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel {

// The speaker names a Qwen3-TTS checkpoint carries, sorted; empty when it declares none.
struct Qwen3TTSSpeakerTable {
    std::vector<std::string> names;

    // Absent when "talker_config" or its "spk_id" is present but not an object.
    static std::optional<Qwen3TTSSpeakerTable> decode(const nlohmann::json& config);
};

namespace ModelFamilyIdentifier {

std::optional<ZandrelModelIdentification> speechConverseProbe(const std::string& model,
                                                              const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> speechDiarizeProbe(const std::string& model,
                                                             const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> speechSynthesizeProbe(const std::string& model,
                                                                const ZandrelCommandInvocation& invocation);

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
