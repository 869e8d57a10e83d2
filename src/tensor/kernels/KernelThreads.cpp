#include "tensor/kernels/KernelThreads.hpp"

#include <ATen/Parallel.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace zandrel {

namespace {

// Streamed bytes per thread below which another thread is not worth waking.
constexpr std::int64_t kBytesPerThread = std::int64_t{1} << 20;

}  // namespace

std::int64_t kernelThreadsFor(std::int64_t bytes) {
    if (at::in_parallel_region() || omp_in_parallel() != 0) {
        return 1;
    }
    const std::int64_t wanted = (bytes + kBytesPerThread - 1) / kBytesPerThread;
    return std::clamp<std::int64_t>(wanted, 1, at::get_num_threads());
}

void parallelForPieces(std::int64_t count, std::int64_t threads, std::int64_t pieces,
                       const std::function<void(std::int64_t, std::int64_t)>& body) {
    pieces = std::clamp<std::int64_t>(pieces, 1, count);
    if (threads <= 1 || pieces <= 1) {
        body(0, count);
        return;
    }
    std::exception_ptr failure;
    std::atomic_flag failed = ATOMIC_FLAG_INIT;
    const int team = static_cast<int>(threads);
    // ATen's own parallel_for wakes every thread of the pool whatever the grain; the team size
    // here is what keeps a small product from paying for threads it does not use.
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
    for (std::int64_t piece = 0; piece < pieces; ++piece) {
        try {
            body(count * piece / pieces, count * (piece + 1) / pieces);
        } catch (...) {
            if (!failed.test_and_set()) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace zandrel
