#include "cli/support/StructuredRunOutput.hpp"

#include <cstddef>
#include <cstdint>

#include "cli/support/CLIErrors.hpp"

namespace zandrel {

namespace {

std::string checkedUTF8(std::string text) {
    if (!StructuredRunOutput::isValidUTF8(text)) {
        throw ValidationError("Could not encode structured output as UTF-8.");
    }
    return text;
}

}  // namespace

JsonEncoder::Options StructuredRunOutput::encoder() {
    return JsonEncoder::Options::prettySorted();
}

std::string StructuredRunOutput::encode(const nlohmann::ordered_json& value) {
    return checkedUTF8(JsonEncoder::encode(value, encoder()));
}

std::string StructuredRunOutput::encode(const nlohmann::json& value) {
    return checkedUTF8(JsonEncoder::encode(value, encoder()));
}

bool StructuredRunOutput::isValidUTF8(std::string_view bytes) noexcept {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[index]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > bytes.size()) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto continuation = static_cast<std::uint8_t>(bytes[index + offset]);
            if ((continuation & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        index += length;
    }
    return true;
}

}  // namespace zandrel
