#pragma once

#include <optional>
#include <string>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel::ModelFamilyIdentifier {

// The manifest an image model argument stands for: an existing folder's own manifest, or the
// catalog's template for a managed id spelled exactly. Absent for anything else or an unreadable
// manifest.
std::optional<ZandrelModelManifest> imageManifest(const std::string& model);
std::optional<std::string> imageGenerateFamily(const ZandrelModelManifest& manifest);
std::optional<std::string> imageTrainLoRAFamily(const ZandrelModelManifest& manifest);

std::optional<ZandrelModelIdentification> imageGenerateProbe(const std::string& model,
                                                             const ZandrelCommandInvocation&);
std::optional<ZandrelModelIdentification> imageTrainLoRAProbe(const std::string& model,
                                                              const ZandrelCommandInvocation&);

}  // namespace zandrel::ModelFamilyIdentifier
