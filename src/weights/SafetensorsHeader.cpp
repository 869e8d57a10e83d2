#include "weights/SafetensorsHeader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/JsonRead.hpp"
#include "weights/ParsedJsonDocument.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {

namespace {

using Case = SafetensorsStreamingLoaderError::Case;

constexpr std::string_view metadataKey = "__metadata__";
constexpr std::size_t lengthFieldSize = 8;

// An entry as the header states it, before its range is checked against the file.
struct DeclaredTensor {
    std::vector<std::int64_t> shape;
    std::string dtypeName;
    std::int64_t firstOffset = 0;
    std::int64_t secondOffset = 0;
};

std::uint64_t littleEndianLength(std::span<const std::byte> image) {
    std::uint64_t length = 0;
    for (std::size_t index = 0; index < lengthFieldSize; ++index) {
        length |= static_cast<std::uint64_t>(image[index]) << (8 * index);
    }
    return length;
}

std::optional<std::int64_t> elementCountOf(const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        if (dimension < 0 || __builtin_mul_overflow(count, dimension, &count)) {
            return std::nullopt;
        }
    }
    return count;
}

std::map<std::string, std::string> decodeFileMetadata(const nlohmann::json& header,
                                                      const std::filesystem::path& path) {
    std::map<std::string, std::string> metadata;
    const auto found = header.find(metadataKey);
    if (found == header.end() || found->is_null()) {
        return metadata;
    }
    if (!found->is_object()) {
        throw SafetensorsStreamingLoaderError(Case::invalidHeader, path);
    }
    for (const auto& [key, value] : found->items()) {
        if (!value.is_string()) {
            throw SafetensorsStreamingLoaderError(Case::invalidHeader, path);
        }
        metadata.emplace(key, value.get<std::string>());
    }
    return metadata;
}

DeclaredTensor decodeEntry(const nlohmann::json& entry, const std::string& name,
                           const std::filesystem::path& path) {
    DeclaredTensor declared;
    try {
        for (const nlohmann::json& dimension : json::requireArray(entry, "shape", name)) {
            declared.shape.push_back(json::asInt64(dimension));
        }
        declared.dtypeName = json::requireString(entry, "dtype", name);
        const nlohmann::json& offsets = json::requireArray(entry, "data_offsets", name);
        if (offsets.size() != 2) {
            throw SafetensorsStreamingLoaderError(Case::malformedTensorMetadata, path, name);
        }
        declared.firstOffset = json::asInt64(offsets[0]);
        declared.secondOffset = json::asInt64(offsets[1]);
    } catch (const JsonDecodingError&) {
        throw SafetensorsStreamingLoaderError(Case::malformedTensorMetadata, path, name);
    }
    if (!elementCountOf(declared.shape)) {
        throw SafetensorsStreamingLoaderError(Case::malformedTensorMetadata, path, name);
    }
    return declared;
}

SafetensorsTensorMetadata checkedAgainstFile(DeclaredTensor declared, const std::string& name,
                                             std::size_t dataOffset, std::size_t fileSize,
                                             const std::filesystem::path& path) {
    const auto invalidRange = [&] {
        return SafetensorsStreamingLoaderError(Case::invalidTensorDataRange, path, name);
    };
    if (declared.firstOffset < 0 || declared.secondOffset < declared.firstOffset) {
        throw invalidRange();
    }
    const auto first = static_cast<std::uint64_t>(declared.firstOffset);
    const auto second = static_cast<std::uint64_t>(declared.secondOffset);
    if (second > fileSize - dataOffset) {
        throw invalidRange();
    }
    const SafetensorsDataType dataType = safetensorsDataType(declared.dtypeName);
    // A recognised type fixes the length exactly; for an unrecognised one only the file bounds
    // can be checked, and callers must not read it as any of the recognised types.
    if (const auto elementSize = elementByteCount(dataType)) {
        std::int64_t expected = 0;
        if (__builtin_mul_overflow(*elementCountOf(declared.shape), *elementSize, &expected) ||
            static_cast<std::uint64_t>(expected) != second - first) {
            throw invalidRange();
        }
    }
    return {std::move(declared.shape), dataType, std::move(declared.dtypeName), dataOffset + first,
            dataOffset + second};
}

// The tensors, ordered by their ranges, must tile the data section: each begins where the one
// before it ends and the last ends with the file, so that no byte is read as two tensors and none
// is carried along unread.
void requireTiledDataSection(const SafetensorsHeader& header, std::size_t fileSize,
                             const std::filesystem::path& path) {
    using Entry = std::pair<const std::string, SafetensorsTensorMetadata>;
    std::vector<const Entry*> ordered;
    ordered.reserve(header.tensors.size());
    for (const Entry& entry : header.tensors) {
        ordered.push_back(&entry);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry* left, const Entry* right) {
        return std::pair(left->second.startOffset, left->second.endOffset) <
               std::pair(right->second.startOffset, right->second.endOffset);
    });
    std::size_t covered = header.dataOffset;
    for (const Entry* entry : ordered) {
        if (entry->second.startOffset < covered) {
            throw SafetensorsStreamingLoaderError(Case::overlappingTensorData, path, entry->first);
        }
        if (entry->second.startOffset > covered) {
            throw SafetensorsStreamingLoaderError(Case::unclaimedTensorData, path, entry->first);
        }
        covered = entry->second.endOffset;
    }
    if (covered != fileSize) {
        throw SafetensorsStreamingLoaderError(Case::unclaimedTensorData, path);
    }
}

}  // namespace

SafetensorsHeader SafetensorsHeader::parse(std::span<const std::byte> fileImage,
                                           const std::filesystem::path& path) {
    if (fileImage.size() < lengthFieldSize) {
        throw SafetensorsStreamingLoaderError(Case::fileTooSmall, path);
    }
    const std::uint64_t headerLength = littleEndianLength(fileImage);
    if (headerLength > fileImage.size() - lengthFieldSize) {
        throw SafetensorsStreamingLoaderError(Case::truncatedHeader, path);
    }
    if (headerLength > headerByteLimit) {
        throw SafetensorsStreamingLoaderError(Case::headerTooLarge, path);
    }
    SafetensorsHeader header;
    header.dataOffset = lengthFieldSize + static_cast<std::size_t>(headerLength);
    const std::string_view text(reinterpret_cast<const char*>(fileImage.data() + lengthFieldSize),
                                static_cast<std::size_t>(headerLength));

    ParsedJsonDocument document;
    try {
        document = ParsedJsonDocument::parse(text);
    } catch (const JsonDecodingError&) {
        throw SafetensorsStreamingLoaderError(Case::invalidHeader, path);
    }
    if (!document.value.is_object()) {
        throw SafetensorsStreamingLoaderError(Case::invalidHeader, path);
    }
    const auto& repeated = document.firstRepeatedKeyPath;
    if (!repeated.empty()) {
        throw repeated.front() == metadataKey
            ? SafetensorsStreamingLoaderError(Case::invalidHeader, path)
            : SafetensorsStreamingLoaderError(Case::malformedTensorMetadata, path, repeated.front());
    }
    header.fileMetadata = decodeFileMetadata(document.value, path);

    // Every entry is decoded before any range is checked, so a malformed entry is reported ahead
    // of a range fault elsewhere.
    std::vector<std::pair<std::string, DeclaredTensor>> declared;
    for (const auto& [name, entry] : document.value.items()) {
        if (name != metadataKey) {
            declared.emplace_back(name, decodeEntry(entry, name, path));
        }
    }
    for (auto& [name, tensor] : declared) {
        header.tensors.emplace(
            name, checkedAgainstFile(std::move(tensor), name, header.dataOffset, fileImage.size(), path));
    }
    requireTiledDataSection(header, fileImage.size(), path);
    return header;
}

std::vector<std::string> SafetensorsHeader::namesInFileOrder() const {
    std::vector<std::string> names;
    names.reserve(tensors.size());
    for (const auto& [name, metadata] : tensors) {
        names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), [this](const std::string& left, const std::string& right) {
        return tensors.find(left)->second.startOffset < tensors.find(right)->second.startOffset;
    });
    return names;
}

}  // namespace zandrel
