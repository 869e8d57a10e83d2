#include "platform/MachineFacts.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace zandrel {

namespace {

constexpr std::string_view memAvailableKey = "MemAvailable:";

std::string_view skipBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trimBlanks(std::string_view text) {
    text = skipBlanks(text);
    return text.substr(0, text.find_last_not_of(" \t\r") + 1);
}

std::optional<std::uint64_t> parseKibibyteValue(std::string_view value) {
    value = skipBlanks(value);
    std::uint64_t kibibytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kibibytes);
    if (error != std::errc{} || end == value.data()) {
        return std::nullopt;
    }
    const auto unit = value.substr(static_cast<std::size_t>(end - value.data()));
    // A number glued to its unit ("123kB") or followed by another unit is not what the kernel writes.
    if (unit.empty() || (unit.front() != ' ' && unit.front() != '\t')) {
        return std::nullopt;
    }
    if (trimBlanks(unit) != "kB") {
        return std::nullopt;
    }
    if (kibibytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
        return std::nullopt;
    }
    return kibibytes * 1024;
}

std::optional<std::uint64_t> readAvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(meminfo), std::istreambuf_iterator<char>()};
    return parseMemAvailable(text);
}

}  // namespace

std::optional<std::uint64_t> parseMemAvailable(std::string_view meminfoText) {
    while (!meminfoText.empty()) {
        const auto lineEnd = meminfoText.find('\n');
        const auto line = meminfoText.substr(0, lineEnd);
        if (line.starts_with(memAvailableKey)) {
            return parseKibibyteValue(line.substr(memAvailableKey.size()));
        }
        if (lineEnd == std::string_view::npos) {
            break;
        }
        meminfoText.remove_prefix(lineEnd + 1);
    }
    return std::nullopt;
}

MachineFacts SystemMachineFacts::current() const {
    MachineFacts facts;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        facts.physicalMemoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    facts.availableMemoryBytes = readAvailableMemory();
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // A machine that runs this code has at least one core, whatever sysconf manages to say.
    facts.cores = cores > 0 ? static_cast<unsigned>(cores) : 1U;
    return facts;
}

}  // namespace zandrel
