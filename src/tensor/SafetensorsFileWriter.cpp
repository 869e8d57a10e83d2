#include "tensor/SafetensorsFileWriter.hpp"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/JsonEncoder.hpp"
#include "tensor/SafetensorsOutputFile.hpp"

namespace zandrel {

namespace {

constexpr std::size_t kHeaderAlignment = 8;

std::array<std::byte, 8> littleEndian(std::uint64_t value) {
    std::array<std::byte, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

}  // namespace

std::string_view SafetensorsFileWriter::dtypeName(DType dtype) noexcept {
    switch (dtype) {
        case DType::boolean:
            return "BOOL";
        case DType::uint8:
            return "U8";
        case DType::uint32:
            return "U32";
        case DType::int8:
            return "I8";
        case DType::int16:
            return "I16";
        case DType::int32:
            return "I32";
        case DType::int64:
            return "I64";
        case DType::float16:
            return "F16";
        case DType::bfloat16:
            return "BF16";
        case DType::float32:
            return "F32";
    }
    return "F32";
}

std::optional<DType> SafetensorsFileWriter::dtypeOfStorage(at::ScalarType type) noexcept {
    switch (type) {
        case at::kBool:
            return DType::boolean;
        case at::kByte:
            return DType::uint8;
        case at::kChar:
            return DType::int8;
        case at::kShort:
            return DType::int16;
        case at::kInt:
            return DType::int32;
        case at::kLong:
            return DType::int64;
        case at::kHalf:
            return DType::float16;
        case at::kBFloat16:
            return DType::bfloat16;
        case at::kFloat:
            return DType::float32;
        default:
            return std::nullopt;
    }
}

std::string SafetensorsFileWriter::encodeHeader(const std::map<std::string, HeaderEntry>& entries,
                                                const std::map<std::string, std::string>& metadata) {
    nlohmann::json header = nlohmann::json::object();
    if (!metadata.empty()) {
        header["__metadata__"] = metadata;
    }
    for (const auto& [name, entry] : entries) {
        header[name] = {
            {"dtype", entry.dtype}, {"shape", entry.shape}, {"data_offsets", {entry.begin, entry.end}}};
    }
    std::string text = JsonEncoder::encode(header, JsonEncoder::Options{.sortedKeys = true});
    text.append((kHeaderAlignment - text.size() % kHeaderAlignment) % kHeaderAlignment, ' ');
    return text;
}

void SafetensorsFileWriter::write(const std::filesystem::path& destination,
                                  const std::map<std::string, Tensor>& tensors,
                                  const std::map<std::string, std::string>& metadata) {
    std::map<std::string, HeaderEntry> entries;
    std::vector<at::Tensor> contiguous;
    std::uint64_t offset = 0;
    for (const auto& [name, item] : tensors) {
        if (item.tensor.scalar_type() != storageType(item.dtype)) {
            throw std::invalid_argument("tensor " + name + " is not stored as " +
                                        std::string(dtypeName(item.dtype)));
        }
        contiguous.push_back(item.tensor.detach().contiguous());
        const auto length = static_cast<std::uint64_t>(contiguous.back().nbytes());
        entries[name] = {std::string(dtypeName(item.dtype)), item.tensor.sizes().vec(), offset,
                         offset + length};
        offset += length;
    }
    const std::string header = encodeHeader(entries, metadata);
    SafetensorsOutputFile file(destination);
    file.write(std::span<const std::byte>(littleEndian(header.size())));
    file.write(header);
    for (const at::Tensor& tensor : contiguous) {
        file.write(std::span(static_cast<const std::byte*>(tensor.data_ptr()), tensor.nbytes()));
    }
    file.finish();
    file.publish(/*replacing=*/true);
}

}  // namespace zandrel
