#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ZandrelCapabilityOutputKind { text, file, directory, service };

template <>
struct RawValues<ZandrelCapabilityOutputKind> {
    static constexpr std::array table{
        std::pair{ZandrelCapabilityOutputKind::text, std::string_view("text")},
        std::pair{ZandrelCapabilityOutputKind::file, std::string_view("file")},
        std::pair{ZandrelCapabilityOutputKind::directory, std::string_view("directory")},
        std::pair{ZandrelCapabilityOutputKind::service, std::string_view("service")},
    };
};

}  // namespace zandrel
