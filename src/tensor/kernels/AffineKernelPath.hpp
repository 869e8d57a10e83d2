#pragma once

namespace zandrel {

// Which instruction set the affine quantized kernels use. The choice is made once from what the
// processor reports; tests force the portable path so that both are exercised on one machine.
enum class AffineKernelPath { portable, avx2 };

// The best path this processor supports (avx2 needs both AVX2 and FMA).
AffineKernelPath detectedAffineKernelPath() noexcept;

// The forced path while a ScopedAffineKernelPath lives, else the detected one.
AffineKernelPath activeAffineKernelPath() noexcept;

// Forces a path for the whole process while it lives (tests and benchmarks); nested scopes restore
// the previous choice. Forcing avx2 on a processor without it keeps the portable path, since the
// wide instructions would fault.
class ScopedAffineKernelPath {
public:
    explicit ScopedAffineKernelPath(AffineKernelPath path) noexcept;
    ~ScopedAffineKernelPath();
    ScopedAffineKernelPath(const ScopedAffineKernelPath&) = delete;
    ScopedAffineKernelPath& operator=(const ScopedAffineKernelPath&) = delete;

private:
    int previous_;
};

}  // namespace zandrel
