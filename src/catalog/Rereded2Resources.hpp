#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Rereded 2 checkpoint folder must hold before it loads.
struct Rereded2Resources {
    // The absent required files in check order, then the absent shards the index names; empty when
    // complete, never throws. `requiresDraft` adds the prediction head, `requiresSpeedDraft` the two
    // speed-pack folders. An index that does not decode, names no shard or names one outside the
    // folder is reported itself (once).
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root,
                                                           bool requiresDraft, bool requiresSpeedDraft);
};

}  // namespace zandrel
