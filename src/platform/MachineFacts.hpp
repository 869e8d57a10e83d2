#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandrel {

// What the machine offers right now; admission and profile decisions are made from this.
struct MachineFacts {
    std::uint64_t physicalMemoryBytes = 0;
    // Absent where the kernel does not report an estimate of memory available without swapping.
    std::optional<std::uint64_t> availableMemoryBytes;
    unsigned cores = 0;

    bool operator==(const MachineFacts&) const = default;
};

// A seam so that decisions made from the machine's facts can be tested with any machine.
class MachineFactsProvider {
public:
    virtual ~MachineFactsProvider() = default;
    virtual MachineFacts current() const = 0;
};

// Reads the facts of this machine afresh on every call: available memory changes all the time.
class SystemMachineFacts final : public MachineFactsProvider {
public:
    MachineFacts current() const override;
};

class FixedMachineFacts final : public MachineFactsProvider {
public:
    explicit FixedMachineFacts(MachineFacts facts) : facts_(facts) {}
    MachineFacts current() const override { return facts_; }

private:
    MachineFacts facts_;
};

// The "MemAvailable:" entry of /proc/meminfo in bytes, or nothing when it is missing or malformed.
std::optional<std::uint64_t> parseMemAvailable(std::string_view meminfoText);

}  // namespace zandrel
