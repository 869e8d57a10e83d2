#include "tensor/M5NativeLibraryOptions.hpp"

namespace zandrel {

M5NativeLibraryOptions M5NativeLibraryOptions::forSystem(const ComputeDeviceCapabilities& device) {
    M5NativeLibraryOptions options;
    if (device.osMajorVersion >= 27) {
        options.languageMinor = 1;
    }
    return options;
}

}  // namespace zandrel
