#pragma once

#include <cstdint>
#include <optional>

namespace zandrel {

// The kinds of device a computation can be placed on.
enum class DeviceType { cpu, gpu };

// The streams one request computes on, for the device type it was made for. Computation here runs
// on the CPU, on the thread that issues it, so a context queues nothing and synchronising finds no
// pending work; the context still keeps requests apart and is what an accelerated back end would
// attach its queues to.
class StreamContext {
public:
    explicit StreamContext(std::optional<DeviceType> deviceType) noexcept;
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    std::optional<DeviceType> deviceType() const noexcept { return deviceType_; }

    // Returns once all work queued on the context has finished.
    void synchronize() noexcept;

    // The context installed on the calling thread by a Scope, or null.
    static StreamContext* current() noexcept;

    // Installs a context as the calling thread's default streams for its lifetime, restoring the
    // previous one afterwards.
    class Scope {
    public:
        explicit Scope(StreamContext& context) noexcept;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        StreamContext* previous_;
    };

private:
    std::optional<DeviceType> deviceType_;
};

// The device computations go to when they name none: CPU unless a DefaultDevice::Scope on the
// calling thread says otherwise.
class DefaultDevice {
public:
    DefaultDevice() = delete;

    static std::optional<DeviceType> type() noexcept;

    class Scope {
    public:
        explicit Scope(std::optional<DeviceType> type) noexcept;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        std::optional<DeviceType> previous_;
    };
};

}  // namespace zandrel
