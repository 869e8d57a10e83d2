#pragma once

#include <string_view>

namespace zandrel {

struct ZandrelCLIVersion {
    // The program version printed by `--version` and written into structured results.
    static constexpr std::string_view current = "0.80.1";
};

}  // namespace zandrel
