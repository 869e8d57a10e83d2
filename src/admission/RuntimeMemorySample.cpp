#include "admission/RuntimeMemorySample.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/MachineFacts.hpp"

namespace zandrel {

namespace {

// The kernel writes every /proc/meminfo entry the way it writes MemAvailable, so that entry's
// reader serves the others once the key is swapped.
std::optional<std::uint64_t> meminfoEntry(std::string_view meminfoText, std::string_view key) {
    std::size_t start = 0;
    while (start < meminfoText.size()) {
        const auto end = meminfoText.find('\n', start);
        const auto line =
            meminfoText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            return parseMemAvailable("MemAvailable:" + std::string(line.substr(key.size() + 1)));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The second field of /proc/self/statm: resident pages.
std::optional<std::uint64_t> residentPages(std::string_view statmText) {
    const auto space = statmText.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const auto field = statmText.substr(space + 1);
    std::uint64_t pages = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), pages);
    if (error != std::errc{} || end == field.data()) {
        return std::nullopt;
    }
    return pages;
}

std::string readWhole(const char* path) {
    std::ifstream stream(path);
    return stream ? std::string{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}
                  : std::string{};
}

}  // namespace

RuntimeMemorySample RuntimeMemorySample::fromProcFiles(std::uint64_t physicalBytes,
                                                       std::string_view meminfoText,
                                                       std::string_view statmText, std::uint64_t pageSize) {
    RuntimeMemorySample sample;
    sample.physicalBytes = physicalBytes;
    if (const auto pages = residentPages(statmText); pages && pageSize > 0) {
        sample.residentBytes = *pages * pageSize;
    }
    sample.availableBytes = parseMemAvailable(meminfoText);
    sample.freeBytes = meminfoEntry(meminfoText, "MemFree");
    sample.activeBytes = meminfoEntry(meminfoText, "Active");
    sample.inactiveBytes = meminfoEntry(meminfoText, "Inactive");
    return sample;
}

RuntimeMemorySample RuntimeMemorySample::current() {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return fromProcFiles(SystemMachineFacts().current().physicalMemoryBytes, readWhole("/proc/meminfo"),
                         readWhole("/proc/self/statm"),
                         pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 0);
}

}  // namespace zandrel
