#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// How messages name the program and its commands, so that a hint can be copied and run as shown.
namespace CLICommandDisplay {

// "zandrel" for an installed program; inside a development build tree (".build/"), the command
// that runs the build from there.
std::string executable(std::string_view invokedAs);

// The pull command for a managed model, with the licence flag when its terms must be accepted.
// The program is named after this process's first argument.
std::string modelPullCommand(std::string_view modelID);
// The same with the first argument given ("zandrel" when absent).
std::string modelPullCommand(std::string_view modelID, const std::optional<std::string>& invokedAs);

}  // namespace CLICommandDisplay

}  // namespace zandrel
