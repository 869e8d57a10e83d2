#pragma once

#include <cstdint>
#include <functional>

namespace zandrel {

// Threads for a kernel that streams `bytes` from memory: enough to reach the memory bandwidth and
// no more, since every extra thread woken costs more than it brings on a small product; at most
// ATen's intra-op thread count, and one inside a parallel region.
std::int64_t kernelThreadsFor(std::int64_t bytes);

// Runs body(begin, end) over [0, count) cut into `pieces` contiguous, near-equal pieces shared out
// on `threads` threads (the calling one among them); a thread that finishes early takes the next
// piece, so one slow thread on a busy machine does not hold up the call. The first exception a
// piece throws is rethrown here once every piece has run.
void parallelForPieces(std::int64_t count, std::int64_t threads, std::int64_t pieces,
                       const std::function<void(std::int64_t, std::int64_t)>& body);

}  // namespace zandrel
