#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "admission/MachineInferenceAdmissionError.hpp"
#include "admission/MachineInferenceCoordinator.hpp"
#include "admission/MachineInferenceLease.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;
using Class = MachineInferenceClass;
using ErrorCase = MachineInferenceAdmissionErrorCase;

// Really pauses, but briefly, so that threads waiting on one another make progress.
class BriefSleeper final : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds, const std::stop_token& stopToken) override {
        throwIfCancelled(stopToken);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throwIfCancelled(stopToken);
    }
};

class MachineInferenceCoordinatorTests : public TemporaryFolderTest {
protected:
    std::filesystem::path stateFolder() const { return folder_ / "data" / "admission"; }

    MachineInferenceCoordinator coordinator(
        std::int32_t processID = 100, const std::string& boot = "boot-1",
        std::shared_ptr<Sleeper> sleeper = std::make_shared<ManualSleeper>()) {
        return MachineInferenceCoordinator(
            stateFolder(), processID, boot, clock_, [host = host_] { return *host; },
            [dead = dead_](std::int32_t pid) { return !dead->contains(pid); }, std::move(sleeper));
    }

    void setHost(std::uint64_t physical, std::optional<std::uint64_t> available = 200 * GiB,
                 RuntimeMemoryPressureLevel pressure = RuntimeMemoryPressureLevel::nominal,
                 std::optional<std::uint64_t> disk = std::nullopt) {
        *host_ = {physical, available, pressure, disk};
    }

    // Acquires and, instead of waiting, gives up at the first wait; returns the snapshot seen then.
    static std::optional<MachineInferenceAdmissionSnapshot> waitSnapshot(
        const MachineInferenceCoordinator& from, Class resourceClass) {
        std::stop_source stop;
        std::optional<MachineInferenceAdmissionSnapshot> seen;
        try {
            const auto lease = from.acquire(
                {"waiting", resourceClass},
                [&](const MachineInferenceAdmissionSnapshot& snapshot) {
                    EXPECT_FALSE(seen) << "onWait is called once";
                    seen = snapshot;
                    stop.request_stop();
                },
                stop.get_token());
            ADD_FAILURE() << "admitted without waiting";
        } catch (const CancellationError&) {
        }
        return seen;
    }

    static ErrorCase failureOf(const MachineInferenceCoordinator& from, Class resourceClass) {
        try {
            from.acquireBlocking({"failing", resourceClass});
        } catch (const MachineInferenceAdmissionError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "admitted";
        return ErrorCase::missingTicket;
    }

    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(std::chrono::system_clock::from_time_t(1'800'000'000));
    std::shared_ptr<MachineInferenceHostSnapshot> host_ = std::make_shared<MachineInferenceHostSnapshot>(
        MachineInferenceHostSnapshot{64 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::nominal, std::nullopt});
    std::shared_ptr<std::set<std::int32_t>> dead_ = std::make_shared<std::set<std::int32_t>>();
};

TEST_F(MachineInferenceCoordinatorTests, ASmallMachineRunsOneRequestAtATime) {
    setHost(32 * GiB);
    const auto first = coordinator().acquireBlocking({"text chat", Class::small});
    const auto seen = waitSnapshot(coordinator(), Class::small);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->capacityPermits, 1);
    EXPECT_EQ(seen->activePermits, 1);
    ASSERT_EQ(seen->active.size(), 1U);
    EXPECT_EQ(seen->active[0].label, "text chat");
    EXPECT_EQ(seen->queued.size(), 1U);
    EXPECT_TRUE(coordinator().snapshot().queued.empty()) << "a given-up wait leaves no ticket";

    first->release();
    const auto second = coordinator().acquireBlocking({"next", Class::small});
    EXPECT_EQ(coordinator().snapshot().active.size(), 1U);
}

TEST_F(MachineInferenceCoordinatorTests, PermitsDecideWhatRunsTogether) {
    setHost(64 * GiB);
    const auto small1 = coordinator().acquireBlocking({"a", Class::small});
    const auto small2 = coordinator().acquireBlocking({"b", Class::small});
    small2->release();
    EXPECT_TRUE(waitSnapshot(coordinator(), Class::standard)) << "1 + 2 permits exceed 2";

    small1->release();
    setHost(128 * GiB);
    const auto standard1 = coordinator().acquireBlocking({"c", Class::standard});
    const auto standard2 = coordinator().acquireBlocking({"d", Class::standard});
    EXPECT_EQ(coordinator().snapshot().activePermits, 4);
}

TEST_F(MachineInferenceCoordinatorTests, NothingOvertakesTheHeadOfTheQueue) {
    setHost(128 * GiB);
    const auto standard = coordinator().acquireBlocking({"standard", Class::standard});
    std::promise<void> largeWaits;
    std::stop_source stopLarge;
    auto large = std::async(std::launch::async, [&] {
        try {
            coordinator(100, "boot-1", std::make_shared<BriefSleeper>())
                .acquire(
                    {"large", Class::large}, [&](const auto&) { largeWaits.set_value(); },
                    stopLarge.get_token());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    largeWaits.get_future().wait();
    clock_->advance(std::chrono::seconds(1));

    const auto seen = waitSnapshot(coordinator(), Class::small);
    ASSERT_TRUE(seen) << "a free permit does not let the small request pass the large one";
    ASSERT_EQ(seen->queued.size(), 2U);
    EXPECT_EQ(seen->queued[0].label, "large");
    stopLarge.request_stop();
    EXPECT_TRUE(large.get());
}

TEST_F(MachineInferenceCoordinatorTests, MemoryAndPressureHoldBackOrRefuse) {
    setHost(128 * GiB, 10 * GiB);
    try {
        coordinator().acquireBlocking({"standard", Class::standard});
        FAIL();
    } catch (const MachineInferenceAdmissionError& error) {
        EXPECT_EQ(error.errorCase(), ErrorCase::insufficientMemory);
        EXPECT_EQ(error.available(), 10 * GiB);
        EXPECT_EQ(error.required(), 16 * GiB);
    }
    EXPECT_TRUE(coordinator().snapshot().queued.empty()) << "a refused request leaves no ticket";

    const auto small = coordinator().acquireBlocking({"small", Class::small});
    EXPECT_TRUE(waitSnapshot(coordinator(), Class::standard)) << "running work may give memory back";

    setHost(128 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::elevated);
    EXPECT_TRUE(waitSnapshot(coordinator(), Class::small));
    setHost(128 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::critical);
    EXPECT_EQ(failureOf(coordinator(), Class::small), ErrorCase::criticalMemoryPressure);
    setHost(32 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::critical);
    EXPECT_TRUE(waitSnapshot(coordinator(), Class::small)) << "the permit test comes first";

    small->release();
    setHost(128 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::elevated);
    EXPECT_NO_THROW(coordinator().acquireBlocking({"alone", Class::large}));
    setHost(128 * GiB, std::nullopt, RuntimeMemoryPressureLevel::unknown, std::nullopt);
    EXPECT_NO_THROW(coordinator().acquireBlocking({"unknown figures", Class::large}));
}

TEST_F(MachineInferenceCoordinatorTests, TooLittleDiskFailsBeforeAnythingIsWritten) {
    setHost(32 * GiB, 200 * GiB, RuntimeMemoryPressureLevel::nominal, 8 * GiB - 1);
    EXPECT_EQ(failureOf(coordinator(), Class::small), ErrorCase::insufficientDisk);
    EXPECT_FALSE(std::filesystem::exists(stateFolder() / "state.json"));
}

TEST_F(MachineInferenceCoordinatorTests, TicketsOfEndedProcessesAndEarlierBootsArePruned) {
    const auto ended = coordinator(200).acquireBlocking({"ended", Class::small});
    const auto earlierBoot = coordinator(300, "boot-0").acquireBlocking({"earlier boot", Class::small});
    dead_->insert(200);
    const auto snapshot = coordinator().snapshot();
    EXPECT_TRUE(snapshot.active.empty());
    EXPECT_EQ(
        MachineInferenceAdmissionState::decode(fileContents(stateFolder() / "state.json")).tickets.size(),
        0U);
}

TEST_F(MachineInferenceCoordinatorTests, EqualQueueTimesAreOrderedByID) {
    std::filesystem::create_directories(stateFolder());
    MachineInferenceAdmissionState state;
    for (const char* id : {"BBBBBBBB-0000-4000-8000-000000000000", "AAAAAAAA-0000-4000-8000-000000000000"}) {
        state.tickets.push_back(
            {id, 100, "boot-1", id, Class::small, 1, 5.0, std::nullopt, MachineInferenceTicketState::queued});
    }
    std::ofstream(stateFolder() / "state.json") << state.encode();
    const auto queued = coordinator().snapshot().queued;
    ASSERT_EQ(queued.size(), 2U);
    EXPECT_EQ(queued[0].id, "AAAAAAAA-0000-4000-8000-000000000000");
}

TEST_F(MachineInferenceCoordinatorTests, ALeaseGivesItsPermitsBackOnce) {
    {
        const auto dropped = coordinator().acquireBlocking({"dropped", Class::small});
        EXPECT_EQ(coordinator().snapshot().active.size(), 1U);
    }
    EXPECT_TRUE(coordinator().snapshot().active.empty());

    const auto lease = coordinator().acquireBlocking({"released", Class::small});
    const auto other = coordinator(101).acquireBlocking({"other", Class::small});
    lease->release();
    lease->release();
    const auto active = coordinator().snapshot().active;
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].label, "other");

    EXPECT_EQ(coordinator().withAdmission({"scoped", Class::small}, {}, {},
                                          [&] { return coordinator().snapshot().active.size(); }),
              2U);
    EXPECT_THROW(
        coordinator().withAdmission({"scoped", Class::small}, {}, {}, [] { throw std::runtime_error("x"); }),
        std::runtime_error);
    EXPECT_EQ(coordinator().snapshot().active.size(), 1U);
}

TEST_F(MachineInferenceCoordinatorTests, StateFilesArePrivate) {
    const auto lease = coordinator().acquireBlocking({"x", Class::small});
    EXPECT_EQ(fileMode(stateFolder() / "state.json"), 0600U);
    EXPECT_EQ(fileMode(stateFolder()), 0700U);
}

TEST_F(MachineInferenceCoordinatorTests, ABadStateFileIsReportedNeverReset) {
    std::filesystem::create_directories(stateFolder());
    const auto stateFile = stateFolder() / "state.json";
    for (const std::string& content :
         {std::string(R"({"version": 2, "tickets": []})"), std::string("{garbage")}) {
        std::ofstream(stateFile, std::ios::trunc) << content;
        try {
            coordinator().acquireBlocking({"x", Class::small});
            FAIL();
        } catch (const MachineInferenceAdmissionError& error) {
            EXPECT_EQ(error.errorCase(), ErrorCase::corruptState);
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("Machine inference admission state is invalid: ")) << message;
            EXPECT_NE(message.find(stateFile.string()), std::string::npos) << message;
        }
        EXPECT_EQ(fileContents(stateFile), content);
    }
    std::ofstream(stateFile, std::ios::trunc) << R"({"version": 2, "tickets": []})";
    try {
        coordinator().snapshot();
        FAIL();
    } catch (const MachineInferenceAdmissionError& error) {
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("Machine inference admission state is invalid: unsupported version 2"));
    }
}

TEST_F(MachineInferenceCoordinatorTests, ALockThatCannotBeOpenedIsASystemCallFailure) {
    std::filesystem::create_directories(stateFolder() / "state.lock");
    try {
        coordinator().snapshot();
        FAIL();
    } catch (const MachineInferenceAdmissionError& error) {
        EXPECT_EQ(error.errorCase(), ErrorCase::systemCall);
        EXPECT_EQ(error.code(), EISDIR);
        EXPECT_EQ(std::string(error.what()), "Machine inference admission could not open its lock " +
                                                 (stateFolder() / "state.lock").string() + " (errno " +
                                                 std::to_string(EISDIR) + ").");
    }
}

TEST_F(MachineInferenceCoordinatorTests, ConcurrentRequestsNeverExceedTheCapacity) {
    setHost(32 * GiB);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::future<void>> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.push_back(std::async(std::launch::async, [&, worker] {
            const auto lease = coordinator(100 + worker, "boot-1", std::make_shared<BriefSleeper>())
                                   .acquireBlocking({"worker", Class::small});
            if (++running > 1) {
                overlapped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
        }));
    }
    for (auto& worker : workers) {
        worker.get();
    }
    EXPECT_FALSE(overlapped.load());
    EXPECT_TRUE(coordinator().snapshot().active.empty());
}

}  // namespace
}  // namespace zandrel
