#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// Names inside weight files are bytes that merely claim to be UTF-8; these decide whether they
// are, without the cost of a full Unicode library on the parsing path.
bool isValidUTF8(std::string_view bytes) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart, so that an error message can quote a name that was not valid UTF-8.
std::string repairedUTF8(std::string_view bytes);

}  // namespace zandrel
