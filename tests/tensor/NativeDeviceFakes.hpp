#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tensor/M5NativeBuffer.hpp"
#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeEncoder.hpp"

namespace zandrel::fakes {

// Host memory standing in for device buffers: owned bytes, or aliased bytes with a release callback.
class HostBuffer : public M5NativeBuffer {
public:
    explicit HostBuffer(std::int64_t length, M5NativeStorage storage = M5NativeStorage::shared,
                        bool untracked = false)
        : storage(storage),
          untracked(untracked),
          owned_(static_cast<std::size_t>(length)),
          bytes_(owned_.data()),
          length_(length) {}
    HostBuffer(std::byte* base, std::int64_t length, std::function<void()> release)
        : storage(M5NativeStorage::shared),
          untracked(true),
          bytes_(base),
          length_(length),
          release_(std::move(release)) {}
    ~HostBuffer() override {
        if (release_) {
            release_();
        }
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    std::int64_t length() const override { return length_; }
    std::byte* contents() override { return storage == M5NativeStorage::shared ? bytes_ : nullptr; }
    const std::byte* base() const { return bytes_; }

    const M5NativeStorage storage;
    const bool untracked;

private:
    std::vector<std::byte> owned_;
    std::byte* bytes_;
    std::int64_t length_;
    std::function<void()> release_;
};

class HostDevice : public M5NativeDevice {
public:
    std::shared_ptr<M5NativeBuffer> makeBuffer(std::int64_t length, M5NativeStorage storage,
                                               bool untracked) override {
        if (refuse) {
            return nullptr;
        }
        auto buffer = std::make_shared<HostBuffer>(length, storage, untracked);
        made.push_back(buffer);
        return buffer;
    }
    std::shared_ptr<M5NativeBuffer> makeBufferNoCopy(std::byte* base, std::int64_t length,
                                                     std::function<void()> release) override {
        if (refuse) {
            return nullptr;
        }
        auto buffer = std::make_shared<HostBuffer>(base, length, std::move(release));
        made.push_back(buffer);
        return buffer;
    }

    bool refuse = false;
    std::vector<std::shared_ptr<HostBuffer>> made;
};

// Records what native operations encode, in order.
class RecordingEncoder : public M5NativeEncoder {
public:
    struct Event {
        enum class Kind { dispatch, barrier, bufferBarrier };
        Kind kind;
        M5NativeDispatch dispatch;
        std::vector<const M5NativeBuffer*> resources;
    };

    void dispatch(const M5NativeDispatch& dispatch) override {
        events.push_back({Event::Kind::dispatch, dispatch, {}});
    }
    void memoryBarrier(const std::vector<const M5NativeBuffer*>& resources) override {
        events.push_back({Event::Kind::barrier, {}, resources});
    }
    void memoryBarrierBuffers() override { events.push_back({Event::Kind::bufferBarrier, {}, {}}); }

    std::vector<M5NativeDispatch> dispatches() const {
        std::vector<M5NativeDispatch> result;
        for (const Event& event : events) {
            if (event.kind == Event::Kind::dispatch) {
                result.push_back(event.dispatch);
            }
        }
        return result;
    }
    // "d" for a dispatch, "b" for a resource barrier, "B" for a buffer-scope barrier.
    std::string sequence() const {
        std::string result;
        for (const Event& event : events) {
            result += event.kind == Event::Kind::dispatch  ? 'd'
                      : event.kind == Event::Kind::barrier ? 'b'
                                                           : 'B';
        }
        return result;
    }

    std::vector<Event> events;
};

}  // namespace zandrel::fakes
