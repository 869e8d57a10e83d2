#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/Error.hpp"

namespace zandrel {

// The step that failed; the target is untouched unless the failure came after the rename.
enum class AtomicFileErrorCase {
    inspectTarget,
    createTemporary,
    write,
    synchronize,
    rename,
    synchronizeFolder
};

// path() is the target being replaced, never the temporary file beside it.
class AtomicFileError : public PathError<AtomicFileErrorCase> {
public:
    AtomicFileError(Case errorCase, const std::filesystem::path& target, std::error_code error);
};

// Replaces `target` so that readers see either the old bytes or all of the new ones, even
// across a crash. With `mode` the file has exactly that mode from its creation on (so a
// secret is never readable by others); without it an existing target keeps its mode and a
// new one gets 0666 less the umask.
//
// `unsynchronized` skips the flushes to disk: the reader still sees old or new bytes whole while
// the machine runs, but a crash may lose the new ones. For working files that are cheap to make
// again (video frames), where a flush per file would cost more than the file.
enum class AtomicWriteDurability { synchronized, unsynchronized };

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::optional<mode_t> mode = std::nullopt,
                         AtomicWriteDurability durability = AtomicWriteDurability::synchronized);

// Removes the temporary files that writes of `target` left behind when they were killed between
// creating and renaming them (they may hold a secret in full). Only call it while holding the
// lock that every writer of `target` takes: outside it, another writer's live temporary would go.
void removeStaleTemporaries(const std::filesystem::path& target);

}  // namespace zandrel
