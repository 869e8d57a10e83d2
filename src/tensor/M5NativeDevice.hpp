#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "tensor/M5NativeBuffer.hpp"

namespace zandrel {

enum class M5NativeStorage { shared, privateStorage };

// The device native buffers are made on. A refused request answers nullptr; the callers turn that into
// their own failure case.
class M5NativeDevice {
public:
    virtual ~M5NativeDevice() = default;

    // Untracked buffers are not ordered by the device between dispatches of one encoder; the hazard
    // tracker's barriers are then their only ordering.
    virtual std::shared_ptr<M5NativeBuffer> makeBuffer(std::int64_t length, M5NativeStorage storage,
                                                       bool untracked) = 0;

    // Shared, untracked storage over [base, base + length) without copying; `release` runs once the
    // device no longer uses the memory.
    virtual std::shared_ptr<M5NativeBuffer> makeBufferNoCopy(std::byte* base, std::int64_t length,
                                                             std::function<void()> release) = 0;
};

// A buffer of `device`; throws M5NativeError allocation, naming `purpose`, when the device refuses.
std::shared_ptr<M5NativeBuffer> allocateNativeBuffer(M5NativeDevice& device, std::int64_t length,
                                                     M5NativeStorage storage, bool untracked,
                                                     const char* purpose);

}  // namespace zandrel
