#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// A "boolean" option is a switch: it takes no value.
enum class ZandrelCapabilityValueKind { string, integer, number, boolean, file, directory, choice };

template <>
struct RawValues<ZandrelCapabilityValueKind> {
    static constexpr std::array table{
        std::pair{ZandrelCapabilityValueKind::string, std::string_view("string")},
        std::pair{ZandrelCapabilityValueKind::integer, std::string_view("integer")},
        std::pair{ZandrelCapabilityValueKind::number, std::string_view("number")},
        std::pair{ZandrelCapabilityValueKind::boolean, std::string_view("boolean")},
        std::pair{ZandrelCapabilityValueKind::file, std::string_view("file")},
        std::pair{ZandrelCapabilityValueKind::directory, std::string_view("directory")},
        std::pair{ZandrelCapabilityValueKind::choice, std::string_view("choice")},
    };
};

}  // namespace zandrel
