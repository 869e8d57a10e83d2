#include "contract/ContractText.hpp"

#include <algorithm>
#include <cstddef>

namespace zandrel::contract_text {

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::ranges::find(list, text) != list.end();
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += words[index];
    }
    return text;
}

}  // namespace zandrel::contract_text
