// The host measurements and machine-size thresholds of MachineInferenceCoordinator.
#include <sys/statvfs.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

#include "admission/MachineInferenceCoordinator.hpp"
#include "admission/RuntimeMemoryPressurePolicy.hpp"
#include "admission/RuntimeMemorySample.hpp"

namespace zandrel {

namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;

std::filesystem::path nearestExistingFolder(std::filesystem::path folder) {
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        if (folder == folder.parent_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return folder;
}

std::optional<std::uint64_t> availableDiskBytes(const std::filesystem::path& folder) {
    struct statvfs volume {};
    if (::statvfs(nearestExistingFolder(folder).c_str(), &volume) != 0) {
        return std::nullopt;
    }
    // What an ordinary user may still write plays the part of the capacity for important usage.
    const auto blockSize = static_cast<std::uint64_t>(volume.f_frsize);
    const auto forUsers = static_cast<std::int64_t>(static_cast<std::uint64_t>(volume.f_bavail) * blockSize);
    const auto free = static_cast<std::uint64_t>(volume.f_bfree) * blockSize;
    return MachineInferenceCoordinator::reconciledAvailableDiskBytes(forUsers, free);
}

}  // namespace

std::int64_t MachineInferenceCoordinator::capacityPermits(std::uint64_t physicalMemoryBytes) {
    if (physicalMemoryBytes < 48 * kGiB) {
        return 1;
    }
    if (physicalMemoryBytes < 96 * kGiB) {
        return 2;
    }
    return physicalMemoryBytes < 192 * kGiB ? 4 : 6;
}

std::uint64_t MachineInferenceCoordinator::minimumDiskBytes(std::uint64_t physicalMemoryBytes) {
    if (physicalMemoryBytes < 64 * kGiB) {
        return 8 * kGiB;
    }
    return std::min(physicalMemoryBytes / 8, 32 * kGiB);
}

std::optional<std::uint64_t> MachineInferenceCoordinator::reconciledAvailableDiskBytes(
    std::optional<std::int64_t> importantUsageCapacity, std::optional<std::uint64_t> fileSystemFreeBytes) {
    if (!importantUsageCapacity || *importantUsageCapacity < 0) {
        return fileSystemFreeBytes;
    }
    if (*importantUsageCapacity == 0) {
        return fileSystemFreeBytes ? fileSystemFreeBytes : std::optional<std::uint64_t>(0);
    }
    const auto capacity = static_cast<std::uint64_t>(*importantUsageCapacity);
    if (!fileSystemFreeBytes || *fileSystemFreeBytes == 0) {
        return capacity;
    }
    return std::min(capacity, *fileSystemFreeBytes);
}

MachineInferenceHostSnapshot MachineInferenceCoordinator::currentHostSnapshot(
    const std::filesystem::path& diskFolder) {
    const RuntimeMemorySample sample = RuntimeMemorySample::current();
    return {sample.physicalBytes, sample.availableBytes,
            RuntimeMemoryPressurePolicy::defaultPolicy().pressure(sample), availableDiskBytes(diskFolder)};
}

std::optional<std::int64_t> MachineInferenceCoordinator::parseBootTime(std::string_view procStatText) {
    constexpr std::string_view key = "btime ";
    std::size_t start = 0;
    while (start < procStatText.size()) {
        const auto end = procStatText.find('\n', start);
        const auto line =
            procStatText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(key)) {
            const auto digits = line.substr(key.size());
            std::int64_t seconds = 0;
            const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
            if (error != std::errc{} || last == digits.data()) {
                return std::nullopt;
            }
            return seconds;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string MachineInferenceCoordinator::bootSessionID(
    std::optional<std::pair<std::int64_t, std::int32_t>> bootTime, double nowSeconds, double uptimeSeconds) {
    if (bootTime) {
        return std::to_string(bootTime->first) + "." + std::to_string(bootTime->second);
    }
    return std::to_string(static_cast<std::int64_t>(std::round(nowSeconds - uptimeSeconds)));
}

std::string MachineInferenceCoordinator::currentBootSessionID() {
    std::ifstream stream("/proc/stat");
    const std::string text =
        stream ? std::string{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}
               : std::string{};
    std::optional<std::pair<std::int64_t, std::int32_t>> bootTime;
    // The kernel gives the boot time in whole seconds only.
    if (const auto seconds = parseBootTime(text)) {
        bootTime = std::pair{*seconds, 0};
    }
    timespec uptime{};
    ::clock_gettime(CLOCK_BOOTTIME, &uptime);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return bootSessionID(bootTime, now,
                         static_cast<double>(uptime.tv_sec) + static_cast<double>(uptime.tv_nsec) / 1e9);
}

}  // namespace zandrel
