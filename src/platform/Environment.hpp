#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

// Variables are passed around as a value so that path decisions can be tested with an
// injected environment instead of the process's own.
using EnvironmentMap = std::map<std::string, std::string>;

class EnvironmentError : public Error {
public:
    enum class Case { homeFolderUnknown };

    EnvironmentError(Case errorCase, std::string message);

    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// A snapshot of the process environment; a name listed twice keeps its first value, as getenv does.
EnvironmentMap currentEnvironment();

// $HOME when set and non-empty, else the home folder of the current user's passwd entry.
std::filesystem::path homeFolder(const EnvironmentMap& environment);

}  // namespace zandrel
