#pragma once

#include <cstdint>
#include <string>

namespace zandrel::fixtures {

// Writes protobuf wire encoding field by field, so tests can build ONNX files, and broken ones,
// without an ONNX library.
class ProtobufWriter {
public:
    static std::string varintBytes(std::uint64_t value) {
        std::string bytes;
        do {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value != 0) {
                byte |= 0x80;
            }
            bytes.push_back(static_cast<char>(byte));
        } while (value != 0);
        return bytes;
    }

    ProtobufWriter& key(std::uint64_t field, std::uint64_t wireType) {
        return raw(varintBytes(field << 3 | wireType));
    }
    ProtobufWriter& varint(std::uint64_t field, std::uint64_t value) {
        key(field, 0);
        return raw(varintBytes(value));
    }
    ProtobufWriter& bytes(std::uint64_t field, const std::string& value) {
        key(field, 2);
        raw(varintBytes(value.size()));
        return raw(value);
    }
    ProtobufWriter& message(std::uint64_t field, const ProtobufWriter& inner) {
        return bytes(field, inner.str());
    }
    ProtobufWriter& fixed32(std::uint64_t field, std::uint32_t value) {
        key(field, 5);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
        return *this;
    }
    ProtobufWriter& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }

    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace zandrel::fixtures
