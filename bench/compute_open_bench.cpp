// The price a command pays the first time it needs arrays: opening the compute library
// (and with it ATen and the BLAS). Run several times by bench/startup.sh; each run is a fresh
// process, since the first open is the only one that costs.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "platform/ComputeLibrary.hpp"

int main() {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto& registry = zandrel::ComputeLibrary::shared();
    const auto info = registry.info();
    const auto end = std::chrono::steady_clock::now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("first open of the compute library (ATen %s): %.1f ms, resident memory +%.1f MiB\n",
                info.atenVersion.c_str(), std::chrono::duration<double, std::milli>(end - start).count(),
                (after.ru_maxrss - before.ru_maxrss) / 1024.0);
    return 0;
}
