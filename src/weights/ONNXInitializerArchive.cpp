#include "weights/ONNXInitializerArchive.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "weights/ByteRange.hpp"
#include "weights/ONNXInitializerError.hpp"
#include "weights/UTF8Text.hpp"

namespace zandrel {

namespace {

using Bytes = std::span<const std::byte>;

constexpr std::uint64_t largestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t longestVarint = 10;

// Field keys: field number shifted left by 3, or'ed with the wire type.
constexpr std::uint64_t modelGraphKey = (7 << 3) | 2;
constexpr std::uint64_t graphInitializerKey = (5 << 3) | 2;
constexpr std::uint64_t tensorDimsField = 1;
constexpr std::uint64_t tensorDataTypeField = 2;
constexpr std::uint64_t tensorNameField = 8;
constexpr std::uint64_t tensorRawDataField = 9;

namespace wire {
constexpr std::uint64_t varint = 0;
constexpr std::uint64_t fixed64 = 1;
constexpr std::uint64_t lengthDelimited = 2;
constexpr std::uint64_t fixed32 = 5;
}  // namespace wire

// Reads one protobuf message; no position ever passes the message's end, so a length taken from
// the file cannot reach outside the message that holds it.
class ProtobufCursor {
public:
    ProtobufCursor(Bytes data, ByteRange message)
        : data_(data), position_(message.begin), end_(message.end) {}

    bool atEnd() const noexcept { return position_ >= end_; }

    std::uint64_t readVarint() {
        std::uint64_t value = 0;
        for (std::size_t index = 0;; ++index) {
            if (position_ >= end_) {
                throw ONNXInitializerError::malformed("truncated varint");
            }
            const auto byte = static_cast<std::uint8_t>(data_[position_++]);
            // Bits beyond the 64th fall off the end of the shift.
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
            if ((byte & 0x80) == 0) {
                return value;
            }
            if (index + 1 == longestVarint) {
                throw ONNXInitializerError::malformed("varint exceeds 10 bytes");
            }
        }
    }

    ByteRange readLengthDelimitedRange() {
        const std::uint64_t length = readVarint();
        if (length > largestSigned || length > end_ - position_) {
            throw ONNXInitializerError::malformed("length-delimited field exceeds its parent message");
        }
        const ByteRange range{position_, position_ + static_cast<std::size_t>(length)};
        position_ = range.end;
        return range;
    }

    void skip(std::uint64_t wireType) {
        switch (wireType) {
            case wire::varint:
                readVarint();
                return;
            case wire::fixed64:
                skipFixed(8);
                return;
            case wire::lengthDelimited:
                readLengthDelimitedRange();
                return;
            case wire::fixed32:
                skipFixed(4);
                return;
            default:
                throw ONNXInitializerError::malformed("unsupported protobuf wire type " +
                                                      std::to_string(wireType));
        }
    }

private:
    void skipFixed(std::size_t width) {
        if (end_ - position_ < width) {
            throw ONNXInitializerError::malformed("fixed-width field exceeds its parent message");
        }
        position_ += width;
    }

    Bytes data_;
    std::size_t position_;
    std::size_t end_;
};

std::int64_t signedValue(std::uint64_t value, const char* what) {
    if (value > largestSigned) {
        throw ONNXInitializerError::malformed(std::string(what) + " does not fit a signed 64-bit integer");
    }
    return static_cast<std::int64_t>(value);
}

// The product of the dimensions in bytes; a zero dimension makes it 0 however large the others are.
std::optional<std::int64_t> byteCountOf(const std::vector<std::int64_t>& shape, ONNXTensorDataType type) {
    std::int64_t product = zandrel::byteCount(type);
    for (const std::int64_t dimension : shape) {
        if (dimension == 0) {
            return 0;
        }
    }
    for (const std::int64_t dimension : shape) {
        if (__builtin_mul_overflow(product, dimension, &product)) {
            return std::nullopt;
        }
    }
    return product;
}

ONNXTensorDescriptor parseTensor(Bytes data, ByteRange message) {
    if (message.size() == 0) {
        throw ONNXInitializerError::missingTensorName();
    }
    std::vector<std::int64_t> shape;
    std::optional<std::int64_t> typeCode;
    std::optional<std::string> name;
    std::optional<ByteRange> rawData;
    ProtobufCursor cursor(data, message);
    while (!cursor.atEnd()) {
        const std::uint64_t key = cursor.readVarint();
        const std::uint64_t field = key >> 3;
        const std::uint64_t wireType = key & 7;
        if (field == tensorDimsField && wireType == wire::varint) {
            shape.push_back(signedValue(cursor.readVarint(), "a dimension"));
        } else if (field == tensorDimsField && wireType == wire::lengthDelimited) {
            ProtobufCursor packed(data, cursor.readLengthDelimitedRange());
            while (!packed.atEnd()) {
                shape.push_back(signedValue(packed.readVarint(), "a dimension"));
            }
        } else if (field == tensorDataTypeField && wireType == wire::varint) {
            typeCode = signedValue(cursor.readVarint(), "a data type");
        } else if (field == tensorNameField && wireType == wire::lengthDelimited) {
            const ByteRange range = cursor.readLengthDelimitedRange();
            const std::string_view text(reinterpret_cast<const char*>(data.data() + range.begin),
                                        range.size());
            name = isValidUTF8(text) ? std::optional<std::string>(text) : std::nullopt;
        } else if (field == tensorRawDataField && wireType == wire::lengthDelimited) {
            rawData = cursor.readLengthDelimitedRange();
        } else {
            cursor.skip(wireType);
        }
    }
    if (!name || name->empty()) {
        throw ONNXInitializerError::missingTensorName();
    }
    if (!typeCode) {
        throw ONNXInitializerError::unsupportedTensorType(-1);
    }
    const auto dataType = onnxTensorDataType(*typeCode);
    if (!dataType) {
        throw ONNXInitializerError::unsupportedTensorType(*typeCode);
    }
    if (!rawData) {
        throw ONNXInitializerError::missingRawTensorData(*name);
    }
    const auto expected = byteCountOf(shape, *dataType);
    if (!expected) {
        throw ONNXInitializerError::malformed("the byte count of initializer '" + *name + "' overflows");
    }
    const auto actual = static_cast<std::int64_t>(rawData->size());
    if (*expected != actual) {
        throw ONNXInitializerError::tensorByteCountMismatch(*name, *expected, actual);
    }
    return {std::move(*name), std::move(shape), *dataType, *rawData};
}

std::vector<ONNXTensorDescriptor> parseGraph(Bytes data, ByteRange message) {
    std::vector<ONNXTensorDescriptor> tensors;
    ProtobufCursor cursor(data, message);
    while (!cursor.atEnd()) {
        const std::uint64_t key = cursor.readVarint();
        if (key == graphInitializerKey) {
            tensors.push_back(parseTensor(data, cursor.readLengthDelimitedRange()));
        } else {
            cursor.skip(key & 7);
        }
    }
    return tensors;
}

std::vector<ONNXTensorDescriptor> parseModel(Bytes data) {
    std::optional<ByteRange> graph;
    ProtobufCursor cursor(data, {0, data.size()});
    while (!cursor.atEnd()) {
        const std::uint64_t key = cursor.readVarint();
        if (key == modelGraphKey) {
            // As in protobuf itself, the last occurrence of a singular field wins.
            graph = cursor.readLengthDelimitedRange();
        } else {
            cursor.skip(key & 7);
        }
    }
    if (!graph) {
        throw ONNXInitializerError::missingGraph();
    }
    return parseGraph(data, *graph);
}

}  // namespace

ONNXInitializerArchive::ONNXInitializerArchive(const std::filesystem::path& path)
    : file_(std::make_shared<const MappedFile>(path)), tensors_(parseModel(file_->bytes())) {
    for (std::size_t index = 0; index < tensors_.size(); ++index) {
        if (!tensorIndexByName_.emplace(tensors_[index].name, index).second) {
            throw ONNXInitializerError::duplicateTensorName(tensors_[index].name);
        }
    }
}

const ONNXTensorDescriptor* ONNXInitializerArchive::descriptor(std::string_view name) const {
    const auto found = tensorIndexByName_.find(name);
    return found == tensorIndexByName_.end() ? nullptr : &tensors_[found->second];
}

std::optional<std::span<const std::byte>> ONNXInitializerArchive::rawData(std::string_view name) const {
    const ONNXTensorDescriptor* found = descriptor(name);
    if (found == nullptr) {
        return std::nullopt;
    }
    return rawData(*found);
}

}  // namespace zandrel
