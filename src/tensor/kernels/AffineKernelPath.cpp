#include "tensor/kernels/AffineKernelPath.hpp"

#include <atomic>

namespace zandrel {

namespace {

constexpr int kNotForced = -1;

// A process-wide value rather than a thread-local one: kernels read it on the calling thread, but
// a forced path must also hold for products started from other threads during a test.
std::atomic<int>& forcedPath() {
    static std::atomic<int> path{kNotForced};
    return path;
}

AffineKernelPath detect() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return AffineKernelPath::avx2;
    }
#endif
    return AffineKernelPath::portable;
}

}  // namespace

AffineKernelPath detectedAffineKernelPath() noexcept {
    static const AffineKernelPath detected = detect();
    return detected;
}

AffineKernelPath activeAffineKernelPath() noexcept {
    const int forced = forcedPath().load(std::memory_order_acquire);
    if (forced == kNotForced) {
        return detectedAffineKernelPath();
    }
    return static_cast<AffineKernelPath>(forced);
}

ScopedAffineKernelPath::ScopedAffineKernelPath(AffineKernelPath path) noexcept
    : previous_(forcedPath().load(std::memory_order_acquire)) {
    const AffineKernelPath usable =
        detectedAffineKernelPath() == AffineKernelPath::avx2 ? path : AffineKernelPath::portable;
    forcedPath().store(static_cast<int>(usable), std::memory_order_release);
}

ScopedAffineKernelPath::~ScopedAffineKernelPath() {
    forcedPath().store(previous_, std::memory_order_release);
}

}  // namespace zandrel
