#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel {

// What the catalog needs to know of the computer to decide which models it can run.
struct ZandrelMachineProfile {
    std::uint64_t physicalMemoryBytes = 0;
    std::string processorName;
    bool isAppleSiliconMac = false;
    bool isLinux = false;

    bool operator==(const ZandrelMachineProfile&) const = default;

    // Whole units of 2^30 bytes, truncated, never below 1: a tiny machine still counts as one
    // gigabyte so that memory rules never divide the world into "zero" and "more".
    std::int64_t unifiedMemoryGB() const;
    bool isSupportedRuntime() const { return isAppleSiliconMac || isLinux; }

    // Reads the running machine afresh; nothing is cached because callers read it once per run.
    static ZandrelMachineProfile current();
    // The profile of a Linux machine from the text of /proc/cpuinfo, so tests can describe any machine.
    static ZandrelMachineProfile forLinux(std::string_view cpuinfoText, std::uint64_t physicalMemoryBytes);
};

// The catalog's rule for turning bytes into gigabytes, shared with the support report.
std::int64_t wholeGigabytes(std::uint64_t bytes);

// The display name of the processor from a brand string: an absent or empty one gives
// "Apple Silicon", a leading "Apple " is dropped.
std::string processorDisplayName(std::string_view brandString);

// The first "model name" entry of /proc/cpuinfo, or empty when there is none.
std::string cpuinfoModelName(std::string_view cpuinfoText);

}  // namespace zandrel
