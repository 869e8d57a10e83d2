#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tensor/M5NativeBuffer.hpp"
#include "tensor/M5NativeEncoder.hpp"

namespace zandrel {

// Orders dependent dispatches of one compute encoder over untracked buffers: before each dispatch it
// issues one barrier naming exactly the buffers whose pending accesses conflict with the dispatch's.
// One tracker per encoder, used from one thread.
class M5NativeHazards {
public:
    // Half-open byte range.
    struct Range {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        bool operator==(const Range&) const = default;
    };
    struct Pending {
        Range range;
        bool writes = false;
        bool operator==(const Pending&) const = default;
    };
    struct Access {
        // A nil count reaches to the end of the buffer; the range must not be empty.
        explicit Access(const M5NativeBuffer& buffer, std::int64_t offset = 0,
                        std::optional<std::int64_t> count = std::nullopt);
        const M5NativeBuffer* buffer;
        Range range;
    };

    void prepare(M5NativeEncoder& encoder, const std::vector<Access>& reads,
                 const std::vector<Access>& writes);

    // What is pending on `buffer` since the last barrier that covered it.
    std::vector<Pending> pending(const M5NativeBuffer& buffer) const;

    // The shared convention of native encode operations: with a tracker, `prepare` before the
    // dispatch; without one, a buffer-scope barrier after it, so the next dispatch sees its results.
    static void encode(M5NativeEncoder& encoder, M5NativeHazards* hazards, const M5NativeDispatch& dispatch,
                       const std::vector<Access>& reads, const std::vector<Access>& writes);

private:
    std::unordered_map<const M5NativeBuffer*, std::vector<Pending>> pending_;
};

}  // namespace zandrel
