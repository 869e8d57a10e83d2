#pragma once

#include <string>

namespace zandrel {

// What the device behind the array work offers. This build computes on the CPU, so the host answer
// is all false; the accelerator routes keep their gates behind this one description so that every
// route decision stays reachable, and tests inject other devices to walk both sides of each gate.
struct ComputeDeviceCapabilities {
    // The array work's default device is a GPU.
    bool defaultDeviceIsGPU = false;
    // The system has a default GPU device at all.
    bool systemGPUAvailable = false;
    // That GPU belongs to the generation with cooperative matrix operations (GPU family "Apple 10").
    bool supportsApple10Family = false;
    // The operating-system version the GPU gates compare against.
    int osMajorVersion = 0;
    int osMinorVersion = 0;
    // The GPU architecture name the device reports (empty without a GPU).
    std::string gpuArchitectureName;

    bool operator==(const ComputeDeviceCapabilities&) const = default;

    // This machine: no GPU route applies.
    static ComputeDeviceCapabilities host() { return {}; }
};

// The injected description while a ScopedComputeDeviceCapabilities lives, else the host's.
ComputeDeviceCapabilities currentComputeDeviceCapabilities();

// Replaces the device description for the whole process while it lives (tests only); nested
// scopes restore the previous description when they end.
class ScopedComputeDeviceCapabilities {
public:
    explicit ScopedComputeDeviceCapabilities(const ComputeDeviceCapabilities& capabilities);
    ~ScopedComputeDeviceCapabilities();
    ScopedComputeDeviceCapabilities(const ScopedComputeDeviceCapabilities&) = delete;
    ScopedComputeDeviceCapabilities& operator=(const ScopedComputeDeviceCapabilities&) = delete;

private:
    bool hadPrevious_ = false;
    ComputeDeviceCapabilities previous_;
};

}  // namespace zandrel
