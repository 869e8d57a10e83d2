#include "tensor/SafetensorsSubsetWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SystemError.hpp"
#include "tensor/DType.hpp"
#include "tensor/SafetensorsFileWriter.hpp"
#include "tensor/SafetensorsOutputFile.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "tensor/SafetensorsSubsetWriterError.hpp"
#include "weights/MappedFile.hpp"
#include "weights/SafetensorsDataType.hpp"

namespace zandrel {

namespace {

constexpr std::size_t kChunkBytes = 8 * 1024 * 1024;

struct SelectedTensor {
    std::string name;
    SafetensorsTensorMetadata metadata;
    std::string dtype;
};

// How the array framework names a stored type it cannot be written as; unknown names stay as stored.
std::string frameworkName(std::string_view storedName) {
    static const std::array<std::pair<std::string_view, std::string_view>, 4> names{{
        {"F64", "float64"},
        {"U16", "uint16"},
        {"U64", "uint64"},
        {"C64", "complex64"},
    }};
    for (const auto& [stored, name] : names) {
        if (stored == storedName) {
            return std::string(name);
        }
    }
    return std::string(storedName);
}

std::array<std::byte, 8> littleEndian(std::uint64_t value) {
    std::array<std::byte, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Reads up to `length` bytes at `offset`, retrying interrupted and short reads until the end of
// the file; returns how many were read.
std::size_t readAt(int descriptor, std::byte* buffer, std::size_t length, std::uint64_t offset,
                   const std::filesystem::path& path) {
    std::size_t total = 0;
    while (total < length) {
        const ssize_t count =
            ::pread(descriptor, buffer + total, length - total, static_cast<off_t>(offset + total));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::filesystem::filesystem_error("cannot read the safetensors source", path,
                                                    lastSystemError());
        }
        if (count == 0) {
            break;
        }
        total += static_cast<std::size_t>(count);
    }
    return total;
}

bool readsBack(const std::filesystem::path& file, const std::vector<SelectedTensor>& written) {
    try {
        const auto metadata = SafetensorsStreamingLoader::metadata(file);
        if (metadata.size() != written.size()) {
            return false;
        }
        std::set<std::string, std::less<>> names;
        for (const auto& tensor : written) {
            names.insert(tensor.name);
        }
        return std::all_of(metadata.begin(), metadata.end(),
                           [&](const auto& entry) { return names.contains(entry.first); });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

SafetensorsSubsetWriteResult SafetensorsSubsetWriter::write(
    const std::filesystem::path& source, const std::filesystem::path& destination, bool replacing,
    const std::map<std::string, std::string>& fileMetadata, const Include& include,
    const ProgressHandler& progress) {
    std::error_code ignored;
    if (!replacing && std::filesystem::exists(std::filesystem::symlink_status(destination, ignored))) {
        throw SafetensorsSubsetWriterError::outputExists(destination);
    }
    std::vector<SelectedTensor> selected;
    for (const auto& [name, metadata] : SafetensorsStreamingLoader::metadata(source)) {
        if (!include || !include(name)) {
            continue;
        }
        const auto type = dtypeOf(metadata.dataType);
        if (!type) {
            throw SafetensorsSubsetWriterError::unsupportedDType(frameworkName(metadata.dtypeName));
        }
        selected.push_back({name, metadata, std::string(SafetensorsFileWriter::dtypeName(*type))});
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](const SelectedTensor& left, const SelectedTensor& right) {
                         return left.metadata.startOffset < right.metadata.startOffset;
                     });
    if (selected.empty()) {
        throw SafetensorsSubsetWriterError::emptySelection(source);
    }

    std::map<std::string, SafetensorsFileWriter::HeaderEntry> entries;
    std::uint64_t payload = 0;
    for (const auto& tensor : selected) {
        const std::uint64_t length = tensor.metadata.endOffset - tensor.metadata.startOffset;
        entries[tensor.name] = {tensor.dtype, tensor.metadata.shape, payload, payload + length};
        payload += length;
    }
    const std::string header = SafetensorsFileWriter::encodeHeader(entries, fileMetadata);

    SafetensorsOutputFile output(destination);
    // The same checks as the read of its header: a source swapped for a FIFO or a device since then
    // is refused instead of read.
    const FileDescriptor input =
        openOutsideFile(source, {.maximumBytes = MappedFile::largestFile}).descriptor;
    output.write(std::span<const std::byte>(littleEndian(header.size())));
    output.write(header);
    std::vector<std::byte> chunk;
    const auto total = static_cast<std::int64_t>(selected.size());
    std::int64_t written = 0;
    for (const auto& tensor : selected) {
        std::uint64_t offset = tensor.metadata.startOffset;
        while (offset < tensor.metadata.endOffset) {
            const auto length = static_cast<std::size_t>(
                std::min<std::uint64_t>(tensor.metadata.endOffset - offset, kChunkBytes));
            chunk.resize(length);
            if (readAt(input.get(), chunk.data(), length, offset, source) != length) {
                throw SafetensorsSubsetWriterError::truncatedTensor(tensor.name);
            }
            output.write(chunk);
            offset += length;
        }
        ++written;
        if (progress) {
            progress(written, total);
        }
    }
    output.finish();
    if (!readsBack(output.temporaryPath(), selected)) {
        throw SafetensorsSubsetWriterError::invalidOutput(destination);
    }
    if (!output.publish(replacing)) {
        throw SafetensorsSubsetWriterError::outputExists(destination);
    }
    return {destination, total, static_cast<std::int64_t>(payload)};
}

}  // namespace zandrel
