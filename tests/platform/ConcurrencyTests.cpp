#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Concurrency.hpp"

namespace zandrel {
namespace {

using namespace std::chrono_literals;

TEST(CancellationError, HasItsMessageAndIsAnError) {
    const CancellationError error;
    EXPECT_STREQ(error.what(), "The operation was cancelled.");
    EXPECT_EQ(error.errorCase(), CancellationError::Case::cancelled);
    EXPECT_NE(dynamic_cast<const Error*>(&error), nullptr);
}

TEST(CancellationError, ThrowIfCancelledFollowsTheToken) {
    std::stop_source source;
    EXPECT_NO_THROW(throwIfCancelled(source.get_token()));
    EXPECT_NO_THROW(throwIfCancelled(std::stop_token{}));
    source.request_stop();
    EXPECT_THROW(throwIfCancelled(source.get_token()), CancellationError);
}

TEST(SystemClock, UptimeNeverGoesBack) {
    const SystemClock clock;
    const auto first = clock.uptime();
    EXPECT_GE(clock.uptime(), first);
    EXPECT_GT(clock.now().time_since_epoch(), 0s);
}

TEST(ManualClock, MovesOnlyWhenAdvanced) {
    const std::chrono::system_clock::time_point start{1'700'000'000s};
    const std::chrono::steady_clock::time_point uptimeStart{42s};
    ManualClock clock(start, uptimeStart);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.uptime(), uptimeStart);

    clock.advance(90s);
    clock.advance(250ms);
    clock.advance(0ns);
    EXPECT_EQ(clock.now(), start + 90250ms);
    EXPECT_EQ(clock.uptime(), uptimeStart + 90250ms);

    EXPECT_THROW(clock.advance(-1ns), std::invalid_argument);
    EXPECT_EQ(clock.uptime(), uptimeStart + 90250ms);
}

TEST(ManualClock, AdvancesFromSeveralThreadsWithoutLosingSteps) {
    ManualClock clock;
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([&clock] {
                for (int step = 0; step < 1000; ++step) {
                    clock.advance(1ms);
                }
            });
        }
    }
    EXPECT_EQ(clock.uptime().time_since_epoch(), 8s);
    EXPECT_EQ(clock.now().time_since_epoch(), 8s);
}

TEST(SystemSleeper, ReturnsAfterAShortSleep) {
    SystemSleeper sleeper;
    const SystemClock clock;
    const auto before = clock.uptime();
    EXPECT_NO_THROW(sleeper.sleep(2ms, std::stop_token{}));
    EXPECT_GE(clock.uptime() - before, 2ms);
    EXPECT_NO_THROW(sleeper.sleep(-5s, std::stop_token{}));
}

TEST(SystemSleeper, ThrowsAtOnceWhenAlreadyStopped) {
    SystemSleeper sleeper;
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(sleeper.sleep(1h, source.get_token()), CancellationError);
    EXPECT_THROW(sleeper.sleep(0ns, source.get_token()), CancellationError);
}

TEST(SystemSleeper, StopRequestFromAnotherThreadEndsAnHourLongSleep) {
    SystemSleeper sleeper;
    std::stop_source source;
    std::promise<void> aboutToSleep;
    std::jthread stopper([&source, started = aboutToSleep.get_future()]() mutable {
        started.wait();
        source.request_stop();
    });
    aboutToSleep.set_value();
    // The stop may land just before or during the wait; either way the sleep must end in cancellation.
    EXPECT_THROW(sleeper.sleep(1h, source.get_token()), CancellationError);
}

TEST(SystemSleeper, WaitsOutAnEndlessDurationUntilStopped) {
    SystemSleeper sleeper;
    TaskHandle<void> task(
        [&sleeper](std::stop_token stop) { sleeper.sleep(std::chrono::nanoseconds::max(), stop); });
    task.requestStop();
    EXPECT_THROW(task.get(), CancellationError);
}

TEST(ManualSleeper, RecordsSleepsAndAdvancesItsClock) {
    auto clock = std::make_shared<ManualClock>();
    ManualSleeper sleeper(clock);
    std::stop_source source;
    sleeper.sleep(1s, source.get_token());
    sleeper.sleep(2s, source.get_token());
    sleeper.sleep(500ms, source.get_token());
    EXPECT_EQ(sleeper.requestedDurations(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 500ms}));
    EXPECT_EQ(clock->uptime().time_since_epoch(), 3500ms);
    EXPECT_EQ(clock->now().time_since_epoch(), 3500ms);

    source.request_stop();
    EXPECT_THROW(sleeper.sleep(4s, source.get_token()), CancellationError);
    EXPECT_EQ(sleeper.requestedDurations().size(), 3U);
    EXPECT_EQ(clock->uptime().time_since_epoch(), 3500ms);
}

TEST(ManualSleeper, WorksWithoutAClockAndIgnoresNegativeDurationsOnTheClock) {
    ManualSleeper unclocked;
    unclocked.sleep(3s, std::stop_token{});
    EXPECT_EQ(unclocked.requestedDurations(), (std::vector<std::chrono::nanoseconds>{3s}));

    auto clock = std::make_shared<ManualClock>();
    ManualSleeper sleeper(clock);
    EXPECT_NO_THROW(sleeper.sleep(-1s, std::stop_token{}));
    EXPECT_EQ(sleeper.requestedDurations(), (std::vector<std::chrono::nanoseconds>{-1s}));
    EXPECT_EQ(clock->uptime().time_since_epoch(), 0s);
}

TEST(TaskHandle, ReturnsTheResult) {
    TaskHandle<std::string> task([](std::stop_token) { return std::string("done"); });
    EXPECT_EQ(task.get(), "done");
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(task.stopRequested());
}

TEST(TaskHandle, HandsOverMoveOnlyResults) {
    TaskHandle<std::unique_ptr<int>> task([](std::stop_token) { return std::make_unique<int>(7); });
    const std::unique_ptr<int> result = task.get();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, 7);
}

TEST(TaskHandle, RethrowsTheTasksException) {
    TaskHandle<int> task([](std::stop_token) -> int { throw std::runtime_error("model file is damaged"); });
    try {
        task.get();
        FAIL() << "expected the task's exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "model file is damaged");
    }
}

TEST(TaskHandle, VoidTaskRunsAndRethrows) {
    std::atomic<bool> ran = false;
    TaskHandle<void> task([&ran](std::stop_token) { ran = true; });
    task.get();
    EXPECT_TRUE(ran);

    TaskHandle<void> failing([](std::stop_token) { throw std::logic_error("bad state"); });
    EXPECT_THROW(failing.get(), std::logic_error);
}

TEST(TaskHandle, IsFinishedOnlyOnceTheWorkIsDone) {
    std::promise<void> release;
    TaskHandle<int> task([gate = release.get_future()](std::stop_token) mutable {
        gate.wait();
        return 1;
    });
    EXPECT_FALSE(task.isFinished());
    release.set_value();
    EXPECT_EQ(task.get(), 1);
    EXPECT_TRUE(task.isFinished());
    EXPECT_THROW(task.get(), std::future_error);
}

TEST(TaskHandle, StopRequestCancelsASleepingTask) {
    auto sleeper = std::make_shared<SystemSleeper>();
    TaskHandle<int> task([sleeper](std::stop_token stop) {
        sleeper->sleep(1h, stop);
        return 1;
    });
    EXPECT_FALSE(task.stopRequested());
    task.requestStop();
    EXPECT_TRUE(task.stopRequested());
    EXPECT_THROW(task.get(), CancellationError);
}

TEST(TaskHandle, DestructorStopsAndJoinsALoopingTask) {
    std::atomic<int> iterations = 0;
    std::atomic<bool> exited = false;
    std::promise<void> looping;
    {
        TaskHandle<void> task([&, started = false](std::stop_token stop) mutable {
            while (!stop.stop_requested()) {
                ++iterations;
                if (!started) {
                    started = true;
                    looping.set_value();
                }
                std::this_thread::yield();
            }
            exited = true;
        });
        looping.get_future().wait();
    }
    EXPECT_TRUE(exited);
    EXPECT_GE(iterations.load(), 1);
}

TEST(TaskHandle, MovedHandleKeepsTheTask) {
    TaskHandle<int> original([](std::stop_token stop) {
        SystemSleeper().sleep(1h, stop);
        return 0;
    });
    TaskHandle<int> moved(std::move(original));
    moved.requestStop();
    EXPECT_THROW(moved.get(), CancellationError);

    TaskHandle<int> assigned([](std::stop_token) { return 5; });
    assigned = TaskHandle<int>([](std::stop_token) { return 6; });
    EXPECT_EQ(assigned.get(), 6);
}

}  // namespace
}  // namespace zandrel
