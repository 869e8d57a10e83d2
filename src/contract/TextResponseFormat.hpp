#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class TextResponseFormat { text, jsonObject };

template <>
struct RawValues<TextResponseFormat> {
    static constexpr std::array table{
        std::pair{TextResponseFormat::text, std::string_view("text")},
        std::pair{TextResponseFormat::jsonObject, std::string_view("json_object")},
    };
};

}  // namespace zandrel
