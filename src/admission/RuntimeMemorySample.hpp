#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandrel {

// One measurement of this process and of the host; figures the system does not give are absent.
struct RuntimeMemorySample {
    std::uint64_t physicalBytes = 0;
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> physicalFootprintBytes;
    std::optional<std::uint64_t> availableBytes;
    std::optional<std::uint64_t> freeBytes;
    std::optional<std::uint64_t> activeBytes;
    std::optional<std::uint64_t> inactiveBytes;

    // Never fails. Linux keeps no separate footprint, so that figure stays absent and the
    // resident size stands in for it.
    static RuntimeMemorySample current();

    // The sample described by the texts of /proc/meminfo and /proc/self/statm: the seam that
    // lets the reading be tested with any machine.
    static RuntimeMemorySample fromProcFiles(std::uint64_t physicalBytes, std::string_view meminfoText,
                                             std::string_view statmText, std::uint64_t pageSize);

    bool operator==(const RuntimeMemorySample&) const = default;
};

}  // namespace zandrel
