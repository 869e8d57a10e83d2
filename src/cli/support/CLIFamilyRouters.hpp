#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {

// Commands whose runtime family depends on options the contract cannot express as selectors pick
// it here, from the command line alone. Routers never fail: undecidable lines route nowhere.
namespace CLIFamilyRouters {

using Router = std::function<std::optional<std::string>(const ZandrelCommandInvocation&)>;
using RouterTable = std::map<std::string, Router, std::less<>>;

const RouterTable& speechRouters();
const std::vector<const RouterTable*>& domainRouters();
// Every domain's routers, keyed by capability id.
const RouterTable& routers();

std::optional<std::string> speechTranscribe(const ZandrelCommandInvocation& invocation);

}  // namespace CLIFamilyRouters

}  // namespace zandrel
