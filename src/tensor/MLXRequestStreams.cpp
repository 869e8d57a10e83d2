#include "tensor/MLXRequestStreams.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace zandrel {

namespace {

struct Pool {
    std::mutex lock;
    std::map<std::optional<DeviceType>, std::vector<std::unique_ptr<StreamContext>>> available;
};

// Created on first use, safely under concurrent first use; contexts live until the process ends.
Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

MLXRequestStreams::Loan::Loan(std::optional<DeviceType> deviceType) : deviceType_(deviceType) {
    {
        Pool& shared = pool();
        const std::lock_guard guard(shared.lock);
        auto& idle = shared.available[deviceType];
        if (!idle.empty()) {
            context_ = std::move(idle.back());
            idle.pop_back();
        }
    }
    if (!context_) {
        context_ = std::make_unique<StreamContext>(deviceType);
    }
}

MLXRequestStreams::Loan::~Loan() {
    context_->synchronize();
    Pool& shared = pool();
    const std::lock_guard guard(shared.lock);
    try {
        shared.available[deviceType_].push_back(std::move(context_));
    } catch (...) {
        // Without memory to keep it, the context is dropped; the next request makes a new one.
    }
}

std::size_t MLXRequestStreams::idleCount(std::optional<DeviceType> deviceType) {
    Pool& shared = pool();
    const std::lock_guard guard(shared.lock);
    const auto found = shared.available.find(deviceType);
    return found == shared.available.end() ? 0 : found->second.size();
}

}  // namespace zandrel
