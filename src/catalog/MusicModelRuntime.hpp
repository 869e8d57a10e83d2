#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel {

// Which music runtime a model argument selects for generation or serving.
enum class MusicModelRuntime { yue2, miniMaxMusic3, ondrava2, aceStep };

namespace MusicModelRuntimes {

// Trimmed and lower-cased, compared with the managed id and the hub id.
bool namesManagedYuE2(std::string_view model);
bool namesManagedMiniMaxMusic3(std::string_view model);
bool namesManagedOndrava2(std::string_view model);

MusicModelRuntime generation(const std::string& model);
MusicModelRuntime serving(const std::string& model);

}  // namespace MusicModelRuntimes

namespace ModelFamilyIdentifier {

std::optional<ZandrelModelIdentification> musicGenerateProbe(const std::string& model,
                                                             const ZandrelCommandInvocation& invocation);
std::optional<ZandrelModelIdentification> musicServeProbe(const std::string& model,
                                                          const ZandrelCommandInvocation& invocation);
// "music.analyze" and "music.train-adapter": only the ACE-Step language models.
std::optional<ZandrelModelIdentification> aceStepOnlyProbe(const std::string& model,
                                                           const ZandrelCommandInvocation& invocation);

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
