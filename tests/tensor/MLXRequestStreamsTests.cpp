#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>
#include <thread>

#include "tensor/MLXRequestStreams.hpp"

namespace zandrel {
namespace {

TEST(MLXRequestStreamsTest, OverlappingRequestsGetTheirOwnContextsAndReuseIsLastInFirstOut) {
    StreamContext* first = nullptr;
    StreamContext* second = nullptr;
    std::barrier bothInside(2);
    std::barrier firstReturned(2);
    {
        std::jthread a([&] {
            MLXRequestStreams::withStream([&] {
                first = StreamContext::current();
                bothInside.arrive_and_wait();
            });
            firstReturned.arrive_and_wait();
        });
        std::jthread b([&] {
            MLXRequestStreams::withStream([&] {
                second = StreamContext::current();
                bothInside.arrive_and_wait();
                // Returned after the first request's context.
                firstReturned.arrive_and_wait();
            });
        });
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(StreamContext::current(), nullptr);
    EXPECT_EQ(MLXRequestStreams::withStream([] { return StreamContext::current(); }), second);
    EXPECT_EQ(MLXRequestStreams::withStream([] { return StreamContext::current(); }), second);
}

TEST(MLXRequestStreamsTest, AThrowingBodyGivesItsContextBack) {
    StreamContext* lent = nullptr;
    const std::size_t idle = MLXRequestStreams::idleCount(DeviceType::cpu);
    EXPECT_THROW(MLXRequestStreams::withStream([&]() -> int {
                     lent = StreamContext::current();
                     throw std::runtime_error("cancelled");
                 }),
                 std::runtime_error);
    EXPECT_EQ(MLXRequestStreams::idleCount(DeviceType::cpu), std::max<std::size_t>(idle, 1));
    EXPECT_EQ(MLXRequestStreams::withStream([] { return StreamContext::current(); }), lent);
}

TEST(MLXRequestStreamsTest, ContextsAreNeverLentAcrossDeviceTypes) {
    StreamContext* cpu = MLXRequestStreams::withStream([] { return StreamContext::current(); });
    StreamContext* gpu = nullptr;
    {
        const DefaultDevice::Scope device(DeviceType::gpu);
        gpu = MLXRequestStreams::withStream([] {
            EXPECT_EQ(StreamContext::current()->deviceType(), DeviceType::gpu);
            return StreamContext::current();
        });
        EXPECT_EQ(MLXRequestStreams::withStream([] { return StreamContext::current(); }), gpu);
    }
    EXPECT_NE(cpu, gpu);
    EXPECT_EQ(MLXRequestStreams::withStream([] { return StreamContext::current(); }), cpu);
    EXPECT_EQ(cpu->deviceType(), DeviceType::cpu);
    EXPECT_GE(MLXRequestStreams::idleCount(DeviceType::gpu), 1U);
}

}  // namespace
}  // namespace zandrel
