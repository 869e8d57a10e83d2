#include "contract/ContractNumber.hpp"

#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace zandrel {

namespace {

// The user's locale may spell the decimal point as a comma; contract values never do.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

}  // namespace

std::optional<double> contractNumber(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return std::nullopt;
    }
    // A copy gives strtod its terminator; an embedded NUL then shows up as text left over.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale());
    if (end != terminated.c_str() + terminated.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zandrel
