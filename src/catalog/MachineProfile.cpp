#include "catalog/MachineProfile.hpp"

#include <fstream>
#include <iterator>

#include "platform/MachineFacts.hpp"

namespace zandrel {

namespace {

constexpr std::uint64_t bytesPerGigabyte = std::uint64_t{1} << 30;
constexpr std::string_view fallbackProcessorName = "Apple Silicon";
constexpr std::string_view brandPrefix = "Apple ";

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string readCPUInfo() {
    std::ifstream file("/proc/cpuinfo");
    if (!file) {
        return {};
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::int64_t wholeGigabytes(std::uint64_t bytes) {
    const auto gigabytes = static_cast<std::int64_t>(bytes / bytesPerGigabyte);
    return gigabytes < 1 ? 1 : gigabytes;
}

std::int64_t ZandrelMachineProfile::unifiedMemoryGB() const {
    return wholeGigabytes(physicalMemoryBytes);
}

std::string processorDisplayName(std::string_view brandString) {
    if (brandString.empty()) {
        return std::string(fallbackProcessorName);
    }
    if (brandString.starts_with(brandPrefix)) {
        return std::string(brandString.substr(brandPrefix.size()));
    }
    return std::string(brandString);
}

std::string cpuinfoModelName(std::string_view cpuinfoText) {
    while (!cpuinfoText.empty()) {
        const auto lineEnd = cpuinfoText.find('\n');
        const auto line = cpuinfoText.substr(0, lineEnd);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && trimBlanks(line.substr(0, colon)) == "model name") {
            return std::string(trimBlanks(line.substr(colon + 1)));
        }
        if (lineEnd == std::string_view::npos) {
            break;
        }
        cpuinfoText.remove_prefix(lineEnd + 1);
    }
    return {};
}

ZandrelMachineProfile ZandrelMachineProfile::forLinux(std::string_view cpuinfoText,
                                                      std::uint64_t physicalMemoryBytes) {
    return ZandrelMachineProfile{physicalMemoryBytes, processorDisplayName(cpuinfoModelName(cpuinfoText)),
                                 false, true};
}

ZandrelMachineProfile ZandrelMachineProfile::current() {
    return forLinux(readCPUInfo(), SystemMachineFacts().current().physicalMemoryBytes);
}

}  // namespace zandrel
