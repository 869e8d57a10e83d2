#include <ATen/Parallel.h>
#include <torch/version.h>

#include "compute/ComputeBuildStamp.hpp"
#include "platform/ComputeLibrary.hpp"
#include "platform/ZandrelCLIVersion.hpp"

namespace {

zandrel::ComputeLibraryInfo libraryInfo() {
    // Touch ATen so that the library really depends on it being loadable, not only on its headers.
    (void)at::get_num_threads();
    return {std::string(zandrel::ZandrelCLIVersion::current), TORCH_VERSION, zandrel::kComputeBuildStamp};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool zandrel_compute_register(
    zandrel::ComputeRegistry* registry, int abi) {
    if (registry == nullptr || abi != zandrel::kComputeRegistryABI) {
        return false;
    }
    registry->info = libraryInfo;
    return true;
}
