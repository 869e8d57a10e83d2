#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

// Variables are passed around as a value so that path decisions can be tested with an
// injected environment instead of the process's own.
using EnvironmentMap = std::map<std::string, std::string>;

enum class EnvironmentErrorCase { homeFolderUnknown };

class EnvironmentError : public CaseError<EnvironmentErrorCase> {
public:
    using CaseError::CaseError;
};

// A snapshot of the process environment; a name listed twice keeps its first value, as getenv does.
EnvironmentMap currentEnvironment();

// $HOME when set and non-empty, else the home folder of the current user's passwd entry.
std::filesystem::path homeFolder(const EnvironmentMap& environment);

}  // namespace zandrel
