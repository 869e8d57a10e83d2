#pragma once

#include "tensor/ComputeDeviceCapabilities.hpp"

namespace zandrel {

// The compile options of native kernel source. Safe math always: the kernels reproduce reference
// summation orders, which fast-math relaxations would reorder.
struct M5NativeLibraryOptions {
    int languageMajor = 4;
    int languageMinor = 0;
    bool safeMath = true;

    bool operator==(const M5NativeLibraryOptions&) const = default;

    // Language 4.1 from operating system 27.0 on, else 4.0.
    static M5NativeLibraryOptions forSystem(const ComputeDeviceCapabilities& device);
    // The RMS normalisation keeps language 4.0 on every system.
    static M5NativeLibraryOptions fixedVersion() { return {}; }
};

}  // namespace zandrel
