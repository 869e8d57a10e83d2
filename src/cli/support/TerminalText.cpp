#include "cli/support/TerminalText.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace zandrel {
namespace {

void appendScalar(std::string& text, UChar32 scalar) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, U8_MAX_LENGTH, scalar, failed);
    if (!failed) {
        text.append(bytes, static_cast<std::size_t>(length));
    }
}

}  // namespace

std::string TerminalText::visible(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            appendScalar(visible, 0xFFFD);
        } else if (scalar < 0x20 && scalar != 0x09) {
            appendScalar(visible, 0x2400 + scalar);
        } else if (scalar == 0x7F) {
            appendScalar(visible, 0x2421);
        } else if (scalar >= 0x80 && scalar <= 0x9F) {
            appendScalar(visible, 0xFFFD);
        } else {
            appendScalar(visible, scalar);
        }
    }
    return visible;
}

std::string TerminalText::visibleLines(std::string_view text) {
    std::string visibleText;
    for (;;) {
        const auto end = text.find('\n');
        visibleText += visible(text.substr(0, end));
        if (end == std::string_view::npos) {
            return visibleText;
        }
        visibleText += '\n';
        text.remove_prefix(end + 1);
    }
}

}  // namespace zandrel
