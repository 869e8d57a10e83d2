#pragma once

#include <optional>
#include <string>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel::ModelFamilyIdentifier {

std::optional<ZandrelModelIdentification> videoGenerate(const std::string& model,
                                                        const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> videoRetake(const std::string& model,
                                                      const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> videoSession(const std::string& model,
                                                       const ZandrelCommandInvocation& invocation);

}  // namespace zandrel::ModelFamilyIdentifier
