#include "weights/UTF8Text.hpp"

#include <cstddef>
#include <cstdint>

namespace zandrel {

namespace {

struct ByteBounds {
    std::uint8_t low;
    std::uint8_t high;
};

struct SequenceScan {
    // The length of the well-formed sequence at the position, or 0 when it is ill-formed.
    std::size_t validLength = 0;
    // The bytes that one replacement character stands for when it is ill-formed (at least 1).
    std::size_t maximalSubpart = 1;
};

// The well-formed byte sequences of UTF-8: a lead byte fixes the allowed range of the second
// byte (which rules out overlong forms, surrogates and values above U+10FFFF) and every further
// byte is a plain continuation byte.
SequenceScan scan(std::string_view bytes, std::size_t at) noexcept {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0x80) {
        return {1, 1};
    }
    std::size_t length = 0;
    ByteBounds second{0x80, 0xBF};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        second = {0xA0, 0xBF};
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        second = {0x80, 0x9F};
    } else if (lead == 0xF0) {
        length = 4;
        second = {0x90, 0xBF};
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        second = {0x80, 0x8F};
    } else {
        return {0, 1};
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        const ByteBounds bounds = offset == 1 ? second : ByteBounds{0x80, 0xBF};
        if (at + offset >= bytes.size()) {
            return {0, offset};
        }
        const auto byte = static_cast<std::uint8_t>(bytes[at + offset]);
        if (byte < bounds.low || byte > bounds.high) {
            return {0, offset};
        }
    }
    return {length, length};
}

}  // namespace

bool isValidUTF8(std::string_view bytes) noexcept {
    for (std::size_t at = 0; at < bytes.size();) {
        const SequenceScan sequence = scan(bytes, at);
        if (sequence.validLength == 0) {
            return false;
        }
        at += sequence.validLength;
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const SequenceScan sequence = scan(bytes, at);
        if (sequence.validLength == 0) {
            text += "\xEF\xBF\xBD";
            at += sequence.maximalSubpart;
        } else {
            text.append(bytes.substr(at, sequence.validLength));
            at += sequence.validLength;
        }
    }
    return text;
}

}  // namespace zandrel
