#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel {

// What a command's model argument stands for under a capability, and which model a capability
// uses by default on this machine. Probes read the file system and the catalog only; they never
// write, download or throw.
namespace ModelFamilyIdentifier {

using Probe = std::function<std::optional<ZandrelModelIdentification>(const std::string& model,
                                                                      const ZandrelCommandInvocation&)>;
using DefaultChooser = std::function<std::optional<std::string>(const std::vector<std::string>& candidates)>;
using ProbeTable = std::map<std::string, Probe, std::less<>>;
using ChooserTable = std::map<std::string, DefaultChooser, std::less<>>;

const ProbeTable& geoProbes();
const ProbeTable& imageProbes();
const ProbeTable& musicProbes();
const ProbeTable& soundEffectProbes();
const ProbeTable& speechProbes();
const ProbeTable& textProbes();
const ProbeTable& videoProbes();
// The seven area tables in that order.
std::vector<const ProbeTable*> domainProbes();
const ProbeTable& probes();
const ChooserTable& geoDefaultChoosers();
const ChooserTable& textDefaultChoosers();
const ChooserTable& defaultChoosers();
// Managed ids whose aliases are probed instead of being normalised, per capability.
const std::map<std::string, std::set<std::string>, std::less<>>& exactSpellingModels();

std::optional<ZandrelModelIdentification> identify(std::string_view capabilityID, const std::string& model,
                                                   const ZandrelCommandInvocation& invocation);
std::optional<std::string> machineDefault(std::string_view capabilityID,
                                          const std::vector<std::string>& candidates);

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
