#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers the contract's resolution, violation and value-kind messages share.
namespace zandrel::contract_text {

bool contains(const std::vector<std::string>& list, std::string_view text);

// The words with `separator` between each two of them.
std::string joined(const std::vector<std::string>& words, std::string_view separator);

}  // namespace zandrel::contract_text
