#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace zandrel {

struct SafetensorsSubsetWriteResult {
    std::filesystem::path outputURL;
    std::int64_t tensorCount = 0;
    // Tensor data written, header excluded.
    std::int64_t payloadBytes = 0;

    bool operator==(const SafetensorsSubsetWriteResult&) const = default;
};

// Copies chosen tensors of one safetensors file into a new one, byte for byte, without turning
// them into arrays: only the source header is parsed, and tensor bytes are streamed in 8 MiB
// chunks in source order. The output keeps each tensor's stored type and never writes one under
// another type's name.
class SafetensorsSubsetWriter {
public:
    SafetensorsSubsetWriter() = delete;

    using Include = std::function<bool(const std::string& name)>;
    // (tensors written so far, total), after each tensor.
    using ProgressHandler = std::function<void(std::int64_t written, std::int64_t total)>;

    // Writes the tensors `include` accepts (asked once per source tensor) to `destination`, with
    // `fileMetadata` as the header's "__metadata__" when not empty. The new file is written beside
    // the destination, checked by reading its header back, and only then renamed onto the
    // destination: an existing destination stays whole until it is replaced, and is kept when the
    // check fails.
    //
    // Raises SafetensorsSubsetWriterError: outputExists (a destination exists and `replacing` is
    // off; nothing is read), emptySelection and unsupportedDType (before any file is created),
    // truncatedTensor (the source is shorter than its header says), invalidOutput (the new file does
    // not read back with the tensors written; the destination is left as it was). The source
    // reader's errors pass through, and file-system failures are std::filesystem::filesystem_error.
    // No temporary file is left behind by any failure.
    static SafetensorsSubsetWriteResult write(const std::filesystem::path& source,
                                              const std::filesystem::path& destination, bool replacing,
                                              const std::map<std::string, std::string>& fileMetadata,
                                              const Include& include, const ProgressHandler& progress = {});
};

}  // namespace zandrel
