#include "tensor/M5NativeDevice.hpp"

#include <string>

#include "tensor/M5NativeError.hpp"

namespace zandrel {

std::shared_ptr<M5NativeBuffer> allocateNativeBuffer(M5NativeDevice& device, std::int64_t length,
                                                     M5NativeStorage storage, bool untracked,
                                                     const char* purpose) {
    auto buffer = device.makeBuffer(length, storage, untracked);
    if (buffer == nullptr) {
        throw M5NativeError(M5NativeErrorCase::allocation,
                            std::string("the device could not allocate ") + purpose);
    }
    return buffer;
}

}  // namespace zandrel
