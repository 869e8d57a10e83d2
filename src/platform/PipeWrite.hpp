#pragma once

#include <sys/types.h>

#include <string_view>

namespace zandrel {

// One write(2) of `data` to `descriptor`. A write into a pipe whose reader is gone raises SIGPIPE,
// which would end this whole program: the signal is held back for the calling thread and a SIGPIPE
// of this write's own making is discarded, so the write fails with EPIPE instead. Returns what
// write(2) returns, with errno as it left it.
ssize_t writeWithoutSigpipe(int descriptor, std::string_view data);

}  // namespace zandrel
