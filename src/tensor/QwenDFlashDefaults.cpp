#include "tensor/QwenDFlashDefaults.hpp"

#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel {

QwenDFlashDefaults::Flag::Flag(std::string_view name) : Flag(name, currentEnvironment()) {}

QwenDFlashDefaults::Flag::Flag(std::string_view name, const EnvironmentMap& environment)
    : configured(ZandrelEnvironmentSwitch::value(name, environment)) {}

}  // namespace zandrel
