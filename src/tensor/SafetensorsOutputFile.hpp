#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/FileDescriptor.hpp"

namespace zandrel {

// A safetensors file being written beside its destination under the temporary name
// "." + destination name + "." + random UUID + ".tmp". The destination changes only in publish(),
// by one rename, so readers of an old file see it whole until the new one is complete; the old file
// is never removed first. Until published, the temporary file is removed when this object ends.
// File-system failures are raised as std::filesystem::filesystem_error.
class SafetensorsOutputFile {
public:
    // Creates the destination's folder (with intermediate folders) and the empty temporary file.
    explicit SafetensorsOutputFile(std::filesystem::path destination);
    SafetensorsOutputFile(const SafetensorsOutputFile&) = delete;
    SafetensorsOutputFile& operator=(const SafetensorsOutputFile&) = delete;
    ~SafetensorsOutputFile();

    const std::filesystem::path& destination() const noexcept { return destination_; }
    const std::filesystem::path& temporaryPath() const noexcept { return temporary_; }

    void write(std::span<const std::byte> bytes);
    void write(std::string_view text);

    // Flushes the written bytes to storage and closes the file.
    void finish();

    // Moves the finished file onto the destination. Without `replacing`, an existing destination is
    // kept and false is returned (the temporary file is then removed with this object).
    bool publish(bool replacing);

private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    FileDescriptor descriptor_;
    bool published_ = false;
};

}  // namespace zandrel
