#include "tensor/StreamContext.hpp"

namespace zandrel {

namespace {

thread_local StreamContext* currentContext = nullptr;
thread_local std::optional<DeviceType> defaultDeviceType = DeviceType::cpu;

}  // namespace

StreamContext::StreamContext(std::optional<DeviceType> deviceType) noexcept : deviceType_(deviceType) {}

void StreamContext::synchronize() noexcept {}

StreamContext* StreamContext::current() noexcept {
    return currentContext;
}

StreamContext::Scope::Scope(StreamContext& context) noexcept : previous_(currentContext) {
    currentContext = &context;
}

StreamContext::Scope::~Scope() {
    currentContext = previous_;
}

std::optional<DeviceType> DefaultDevice::type() noexcept {
    return defaultDeviceType;
}

DefaultDevice::Scope::Scope(std::optional<DeviceType> type) noexcept : previous_(defaultDeviceType) {
    defaultDeviceType = type;
}

DefaultDevice::Scope::~Scope() {
    defaultDeviceType = previous_;
}

}  // namespace zandrel
