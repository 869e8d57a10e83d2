#pragma once

#include <optional>
#include <string>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel {

// The Woosh generators: two text-to-audio ones and two video-to-audio ones.
enum class WooshVariant { dflow, flow, vflow8s, dvflow8s };

namespace ModelFamilyIdentifier {

// The Woosh variant a catalog id names; a checkpoint folder is not inspected here.
std::optional<WooshVariant> wooshVariant(const std::string& model);
// The MMAudio id, or a folder holding its weights.
bool isMMAudio(const std::string& model);

std::optional<ZandrelModelIdentification> soundEffectGenerateProbe(
    const std::string& model, const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> soundEffectVideoGenerateProbe(
    const std::string& model, const ZandrelCommandInvocation& invocation);

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
