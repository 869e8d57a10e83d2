#include "tensor/M5NativeHazards.hpp"

#include <algorithm>
#include <stdexcept>

namespace zandrel {

M5NativeHazards::Access::Access(const M5NativeBuffer& buffer, std::int64_t offset,
                                std::optional<std::int64_t> count)
    : buffer(&buffer), range{offset, count ? offset + *count : buffer.length()} {
    if (offset < 0 || range.upper <= offset || range.upper > buffer.length()) {
        throw std::invalid_argument("a hazard access must be a non-empty range inside its buffer");
    }
}

void M5NativeHazards::prepare(M5NativeEncoder& encoder, const std::vector<Access>& reads,
                              const std::vector<Access>& writes) {
    struct Flagged {
        const Access* access;
        bool writes;
    };
    std::vector<Flagged> accesses;
    accesses.reserve(reads.size() + writes.size());
    for (const Access& access : reads) {
        accesses.push_back({&access, false});
    }
    for (const Access& access : writes) {
        accesses.push_back({&access, true});
    }
    std::vector<const M5NativeBuffer*> conflicts;
    for (const Flagged& flagged : accesses) {
        const auto found = pending_.find(flagged.access->buffer);
        if (found == pending_.end() ||
            std::find(conflicts.begin(), conflicts.end(), flagged.access->buffer) != conflicts.end()) {
            continue;
        }
        const Range& range = flagged.access->range;
        const bool conflicting =
            std::any_of(found->second.begin(), found->second.end(), [&](const Pending& record) {
                return (flagged.writes || record.writes) && record.range.lower < record.range.upper &&
                       range.lower < range.upper && record.range.lower < range.upper &&
                       range.lower < record.range.upper;
            });
        if (conflicting) {
            conflicts.push_back(flagged.access->buffer);
        }
    }
    if (!conflicts.empty()) {
        encoder.memoryBarrier(conflicts);
        for (const M5NativeBuffer* buffer : conflicts) {
            pending_.erase(buffer);
        }
    }
    for (const Flagged& flagged : accesses) {
        pending_[flagged.access->buffer].push_back({flagged.access->range, flagged.writes});
    }
}

std::vector<M5NativeHazards::Pending> M5NativeHazards::pending(const M5NativeBuffer& buffer) const {
    const auto found = pending_.find(&buffer);
    return found == pending_.end() ? std::vector<Pending>{} : found->second;
}

void M5NativeHazards::encode(M5NativeEncoder& encoder, M5NativeHazards* hazards,
                             const M5NativeDispatch& dispatch, const std::vector<Access>& reads,
                             const std::vector<Access>& writes) {
    if (hazards != nullptr) {
        hazards->prepare(encoder, reads, writes);
        encoder.dispatch(dispatch);
        return;
    }
    encoder.dispatch(dispatch);
    encoder.memoryBarrierBuffers();
}

}  // namespace zandrel
