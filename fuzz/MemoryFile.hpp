#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/FileDescriptor.hpp"

namespace zandrel::fuzzing {

// The fuzzer's input as a file in memory, so that parsers that open paths are fuzzed through the
// same mapping code as real files, without touching the disk.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : descriptor_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (!descriptor_.isOpen()) {
            std::abort();
        }
        for (std::size_t written = 0; written < size;) {
            const ssize_t count = ::write(descriptor_.get(), data + written, size - written);
            if (count <= 0) {
                std::abort();
            }
            written += static_cast<std::size_t>(count);
        }
    }

    std::filesystem::path path() const { return "/proc/self/fd/" + std::to_string(descriptor_.get()); }

private:
    FileDescriptor descriptor_;
};

// A broken promise of a parser: stop the run so libFuzzer keeps the input.
inline void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace zandrel::fuzzing
