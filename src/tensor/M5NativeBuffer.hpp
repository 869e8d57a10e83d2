#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel {

// A region of device memory that native kernels bind. Its identity (the object's address) is what the
// hazard tracker keys on, so two views of one allocation share one identity only when they share the
// buffer object.
class M5NativeBuffer {
public:
    virtual ~M5NativeBuffer() = default;

    virtual std::int64_t length() const = 0;
    // Host-visible bytes of shared storage; nullptr for private storage.
    virtual std::byte* contents() = 0;
};

}  // namespace zandrel
